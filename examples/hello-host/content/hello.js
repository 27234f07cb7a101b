// The framework's browser client module, served by every ZKFramework server.
import { ZkClient } from '/content/zkf/client.js';

const client = ZkClient.fromLocation({ clientName: 'hello-page' });
const byId = (id) => document.getElementById(id);
const log = (text) => { byId('log').textContent += text + '\n'; };

client.onState = (state) => { byId('state').textContent = state; };
client.on('hello.greeted', (event) => log(`event hello.greeted: ${event.name}`));

byId('greet').onclick = () => client.call('POST', '/greet', { name: byId('name').value })
    .then(() => log('greeted'), (error) => log(error.message));
byId('squares').onclick = () => client.request('GET', '/squares?count=100')
    .then((answer) => log(`sum: ${answer.sum}`), (error) => log(error.message));
byId('secret').onclick = () => client.request('GET', '/secret')
    .then((answer) => log(answer.secret), (error) => log(error.message));

client.connect();
