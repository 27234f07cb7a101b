/*
 * Runs the accept, read and reply loop of the local socket server on one thread. Each turn,
 * WaitForPipeEvents snapshots the slot states under the lock, polls the wake-up event, the
 * listening socket and the slot sockets, and returns the ready slots. ServiceInstance then
 * completes a pending accept, or leaves the read or write to HandlePipeEvent. A parsed request
 * goes to the listener with a writer. The writer, on whatever thread ends it, calls
 * SendServerReply or RefuseReply, which frame the reply into the slot under _lock and signal the
 * wake-up event. _lock guards _running and every slot's state and connection number.
 */
#include <ZKFramework/PipeServer/Win32NamedPipeService.h>

#include <ZKFramework/Assert.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerListener.h>
#include <ZKFramework/Json/IntegerMember.h>
#include <ZKFramework/Json/Reader.h>
#include <ZKFramework/Json/Writer.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/PipeServer/IpcHeader.h>
#include <ZKFramework/PipeServer/PipeTexts.h>
#include <ZKFramework/PipeServer/Win32NamedPipeMsgWriter.h>
#include <ZKFramework/Platform/Poll.h>
#include <ZKFramework/Platform/ProcessInfo.h>
#include <ZKFramework/Platform/ThreadName.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace ZK {

namespace {

// Clients beyond the five slots wait here until a slot frees.
const int kListenBacklog = 16;
// How long the listening socket rests after accepting failed for want of
// descriptors or memory.
const std::chrono::milliseconds kAcceptRest(100);

// Both states read. Reading waits for a header or a request, and HeaderReceived waits for the
// request that follows a lone header.
bool isReadState(PipeState state) {
    return state == PipeState::Reading || state == PipeState::HeaderReceived;
}

// Every state but these two waits for something on the instance's socket.
bool waitsForSocket(PipeState state) {
    // A NotConnected slot has no socket, and a ReplyQueued slot is written without waiting, so
    // ServiceInstance skips CompletePendingIO for both.
    return state != PipeState::NotConnected && state != PipeState::ReplyQueued;
}

// The status of the header-only reply to a message that is no request.
const int kBadRequest = 400;

} // namespace

// Each slot stores its own index once, and the index stays fixed for the service's life.
Win32NamedPipeService::Win32NamedPipeService(const std::string& pipePath)
    : _logger(Logger::getInstance().routeToConsole(PipeText::ComponentName)), _pipePath(pipePath) {
    for (int i = 0; i < kInstanceCount; ++i)
        _instances[i].index = static_cast<std::uint16_t>(i);
    _logger->info(PipeText::ServiceRunning);
}

// Stopping first joins the thread, so no turn uses the logger after it is released.
Win32NamedPipeService::~Win32NamedPipeService() {
    StopServiceThread();
    Logger::getInstance().releaseComponent(_logger);
}

void Win32NamedPipeService::setListener(ServerListener* listener) {
    Mutex::ScopedLock lock(_lock);
    _listener = listener;
}

ServerListener* Win32NamedPipeService::getListener() {
    Mutex::ScopedLock lock(_lock);
    return _listener;
}

// A second start while running throws instead of starting another thread on the same slots.
bool Win32NamedPipeService::StartServiceThread() {
    if (IsRunning())
        throw std::runtime_error(PipeText::AlreadyRunning);
    // The listening socket and the Connecting slots exist before _running is set and the thread
    // starts. On failure, _running stays false and no thread is made.
    if (!CreatePipeInstances())
        return false;
    {
        Mutex::ScopedLock lock(_lock);
        _running = true;
    }
    _serviceThread = std::thread([this] { ServiceThreadMain(); });
    return true;
}

void Win32NamedPipeService::StopServiceThread() {
    // Joining from the service thread itself would never return, so a call made there returns
    // without stopping.
    if (!ZK_VERIFY(std::this_thread::get_id() != _serviceThread.get_id()))
        return;
    {
        Mutex::ScopedLock lock(_lock);
        _running = false;
    }
    // The signal ends a wait in progress, so the loop sees _running false at once instead of at
    // the next deadline.
    _wakeup.signal();
    if (_serviceThread.joinable())
        _serviceThread.join();
    // Runs after the join, so no turn touches a socket while it closes. It also runs when the
    // thread never started.
    ClosePipeInstances();
}

bool Win32NamedPipeService::IsRunning() {
    Mutex::ScopedLock lock(_lock);
    return _running;
}

PipeInstance& Win32NamedPipeService::GetInstance(int index) {
    if (index < 0 || index >= kInstanceCount)
        throw std::out_of_range(PipeText::IndexOutOfRange);
    return _instances[index];
}

bool Win32NamedPipeService::CreatePipeInstances() {
    std::string reason;
    if (!_listening.listen(_pipePath, kListenBacklog, reason)) {
        _logger->critical(PipeText::CannotServe, reason);
        return false;
    }
    // Clears a rest left from an earlier run, so a restart accepts at once.
    _acceptResumes = {};
    for (PipeInstance& instance : _instances)
        ConnectToNewClient(instance);
    return true;
}

void Win32NamedPipeService::ClosePipeInstances() {
    // Under the lock, so a writer checking the state sees NotConnected and drops its reply.
    Mutex::ScopedLock lock(_lock);
    for (PipeInstance& instance : _instances) {
        instance.pipe.close();
        instance.state = PipeState::NotConnected;
    }
    _listening.close();
}

void Win32NamedPipeService::ServiceThreadMain() {
    // QueueReply compares against this id to skip the wake-up for replies queued on the service
    // thread.
    _serviceThreadId = std::this_thread::get_id();
    Platform::setCurrentThreadName(PipeText::ThreadName);
    _logger->debug(PipeText::StartingService);
    while (IsRunning()) {
        for (int index : WaitForPipeEvents()) {
            // A stop during the turn ends it before the next ready slot.
            if (!IsRunning())
                break;
            _logger->debug(PipeText::StartingEvent, index);
            ServiceInstance(_instances[index]);
        }
        // After the events, expired lone headers are answered and a waiting client may take the
        // longest idle slot.
        ExpireIdleInstances();
        MakeRoomForWaitingClient();
    }
    // Cleared, so any later QueueReply signals the wake-up event.
    _serviceThreadId = std::thread::id();
}

const std::vector<int>& Win32NamedPipeService::WaitForPipeEvents() {
    using Clock = std::chrono::steady_clock;
    // A snapshot taken once per turn. A writer may change a state after this, and its wake-up
    // signal ends the next wait.
    std::array<PipeState, kInstanceCount> states;
    {
        Mutex::ScopedLock lock(_lock);
        for (int i = 0; i < kInstanceCount; ++i)
            states[i] = _instances[i].state;
    }
    // The wake-up event first, then the listening socket when a slot is free,
    // then every instance that waits for its socket. An instance waiting for
    // its reply is watched only for its client hanging up: its reply wakes
    // the thread. The next header deadline ends the wait too. With every
    // slot taken, the listening socket is watched for a waiting client once
    // the longest idle client may make room for it.
    // Kept between turns: a turn allocates nothing.
    std::vector<Platform::PollItem>& items = _pollItems;
    // Item 0 is always the wake-up event, and items[0] is read back after the wait.
    items.assign(1, {_wakeup.descriptor(), true});
    int timeoutMs = -1;
    int nextSlot = -1;
    int listeningItem = -1;
    // The first Connecting slot is the one the next accepted client goes to. Only that slot is
    // reported ready when the listening socket is.
    for (int i = 0; i < kInstanceCount && nextSlot < 0; ++i) {
        if (states[i] == PipeState::Connecting)
            nextSlot = i;
    }
    const Clock::time_point now = Clock::now();
    // Milliseconds until then, rounded up so the wait does not end just before the deadline. For
    // example, 2.3 ms left gives 3, and a deadline already passed gives 0.
    const auto untilThen = [now](Clock::time_point then) {
        return then <= now
                   ? 0
                   : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(then - now).count());
    };
    // Keeps the smallest timeout seen. -1 stands for no limit and is replaced by any value.
    const auto waitAtMost = [&timeoutMs](int ms) {
        if (timeoutMs < 0 || ms < timeoutMs)
            timeoutMs = ms;
    };
    // With a free slot, the listening socket may be watched now. With every slot taken, it is
    // watched only once the longest idle Reading client has been idle leastIdleToMakeRoom, and
    // never when no slot is Reading.
    Clock::time_point watchListening = now;
    if (nextSlot < 0) {
        const PipeInstance* longest = LongestIdle();
        watchListening =
            longest ? longest->idleSince + _limits.leastIdleToMakeRoom : Clock::time_point::max();
    }
    // The listening socket is polled when both the accept rest and that moment have passed.
    // Otherwise the wait ends when the later of the two comes, and the socket is added on that
    // next turn.
    if (now >= _acceptResumes && now >= watchListening) {
        listeningItem = static_cast<int>(items.size());
        items.push_back({_listening.descriptor(), true});
    } else if (nextSlot >= 0) {
        waitAtMost(untilThen(_acceptResumes));
    } else if (watchListening != Clock::time_point::max()) {
        waitAtMost(untilThen(std::max(watchListening, _acceptResumes)));
    }
    std::array<int, kInstanceCount> itemOf;
    for (int i = 0; i < kInstanceCount; ++i) {
        itemOf[i] = -1;
        const PipeState state = states[i];
        // A queued reply needs no readiness. Timeout 0 makes the poll return at once, so the reply
        // is sent this turn.
        if (state == PipeState::ReplyQueued) {
            timeoutMs = 0;
        } else if (isReadState(state) || state == PipeState::Writing || state == PipeState::AwaitingReply) {
            itemOf[i] = static_cast<int>(items.size());
            items.push_back(
                {_instances[i].pipe.descriptor(), isReadState(state), state == PipeState::Writing});
        }
        // A lone header's deadline ends the wait, so ExpireIdleInstances answers it on time even
        // with no other event.
        if (state == PipeState::HeaderReceived)
            waitAtMost(untilThen(_instances[i].idleSince + _limits.headerTimeout));
    }
    Platform::waitForAny(items, timeoutMs);
    if (items[0].ready)
        _wakeup.clear();
    // Set only when no slot was free and the listening socket was readable, that is, a client
    // waits in the backlog. MakeRoomForWaitingClient reads it after this turn.
    _clientWaits = nextSlot < 0 && listeningItem >= 0 && items[listeningItem].ready;

    std::vector<int>& ready = _readyInstances;
    ready.clear();
    // Ready slots in index order: queued replies, slots whose socket polled ready, and the free
    // slot when a client can be accepted.
    for (int i = 0; i < kInstanceCount; ++i) {
        if (states[i] == PipeState::ReplyQueued || (itemOf[i] >= 0 && items[itemOf[i]].ready) ||
            (i == nextSlot && listeningItem >= 0 && items[listeningItem].ready))
            ready.push_back(i);
    }
    return ready;
}

void Win32NamedPipeService::ServiceInstance(PipeInstance& instance) {
    bool connectionReset = false;
    // A slot that waits for its socket completes that first. A false return means nothing is to be
    // done yet.
    if (waitsForSocket(stateOf(instance)) && !CompletePendingIO(instance, connectionReset))
        return;
    // connectionReset covers a peer refused at accept and a client that hung up while awaiting its
    // reply. The slot is already dealt with, so no read or write follows.
    if (connectionReset) {
        _logger->debug(PipeText::ConnectionResetSkipped);
        return;
    }
    HandlePipeEvent(instance);
    // A reply given at once goes out in the same turn. The check takes the
    // lock: a job may be queuing the reply right now.
    if (stateOf(instance) == PipeState::ReplyQueued)
        HandlePipeEvent(instance);
}

void Win32NamedPipeService::ConnectToNewClient(PipeInstance& instance) {
    _logger->debug(PipeText::ConnectingInstance);
    // The slot takes the next client the listening socket offers.
    setState(instance, PipeState::Connecting);
}

// The connection number rises only at the next accept, so a writer still holding the old client's
// number no longer matches.
void Win32NamedPipeService::DisconnectAndReconnect(PipeInstance& instance) {
    _logger->debug(PipeText::ResettingConnection);
    instance.pipe.close();
    ConnectToNewClient(instance);
}

bool Win32NamedPipeService::CompletePendingIO(PipeInstance& instance, bool& connectionReset) {
    _logger->debug(PipeText::CompletingPendingIO);
    const PipeState state = stateOf(instance);
    if (state == PipeState::Connecting) {
        int error = 0;
        // The listening socket is non-blocking here: an empty backlog yields a closed socket with
        // EAGAIN.
        Platform::SeqPacketSocket client = _listening.accept(error);
        if (!client.isOpen()) {
            // A client that gave up before it was accepted leaves nothing.
            if (error != EAGAIN && error != ECONNABORTED) {
                // EAGAIN and ECONNABORTED leave the listening socket watched at once. Any other
                // error pauses it for kAcceptRest.
                _logger->error(PipeText::AcceptFailed, error);
                _acceptResumes = std::chrono::steady_clock::now() + kAcceptRest;
            }
            return false;
        }
        // The refused peer does not take the slot. The slot stays Connecting for the next client.
        if (!mayConnect(client)) {
            connectionReset = true;
            return true;
        }
        // Sized so that a reply of kMaxReplySize fits in one message.
        client.reserveMessageSize(kMaxReplySize);
        instance.pipe = std::move(client);
        // A new client counts as idle from its accept.
        instance.idleSince = std::chrono::steady_clock::now();
        {
            Mutex::ScopedLock lock(_lock);
            // Each accepted client gets a new number. Writers compare it, so a reply meant for
            // this slot's previous client is dropped.
            ++instance.connection;
            instance.state = PipeState::Reading;
        }
        return true;
    }
    // The socket is readable or writable now (or hung up, which the read or
    // the write then reports).
    if (isReadState(state) || state == PipeState::Writing)
        return true;
    // AwaitingReply is polled only for a hang-up, so readiness here means the client left.
    if (state == PipeState::AwaitingReply) {
        connectionReset = DropClientAwaitingReply(instance);
        return true;
    }
    // A slot in another state has nothing pending, and the turn leaves it unchanged.
    _logger->error(PipeText::UnexpectedState);
    return false;
}

bool Win32NamedPipeService::mayConnect(const Platform::SeqPacketSocket& client) {
    // Root (user 0) and the server's own user are allowed. A peer whose user cannot be read is
    // refused.
    const unsigned self = Platform::currentUserId();
    unsigned peer = 0;
    if (!client.peerUserId(peer)) {
        _logger->warning(PipeText::PeerUnknown);
        return false;
    }
    if (peer != self && peer != 0) {
        _logger->warning(PipeText::PeerRefused, peer, PipeText::PeerRefusedOnly, self,
                         PipeText::PeerRefusedTail);
        return false;
    }
    return true;
}

void Win32NamedPipeService::HandlePipeEvent(PipeInstance& instance) {
    _logger->debug(PipeText::InHandlePipeEvent);
    const PipeState state = stateOf(instance);
    if (isReadState(state)) {
        _logger->debug(PipeText::CallingReadFile);
        int error = 0;
        // One receive takes one message, into a buffer of kBufferSize bytes.
        const ssize_t length =
            instance.pipe.receive(instance.readBuffer.data(), PipeInstance::kBufferSize, false, error);
        if (length > 0 && static_cast<std::size_t>(length) <= PipeInstance::kBufferSize) {
            // HandleClientRequest decides on bytesRead: exactly the header size means a lone
            // header.
            instance.bytesRead = static_cast<std::uint32_t>(length);
            HandleClientRequest(instance);
        } else if (length < 0 && error == EAGAIN) {
            // Nothing yet: the instance goes on waiting for its message.
        } else {
            // The client hung up, the read failed, or the message was longer
            // than the buffer: the bytes that fitted are dropped with the
            // connection rather than taken for a request.
            _logger->debug(PipeText::ReadFailed, length > 0 ? EMSGSIZE : (length == 0 ? EPIPE : error));
            // The logged code is EMSGSIZE for an oversized message, EPIPE for a hang-up (length
            // 0), or otherwise the receive error.
            DisconnectAndReconnect(instance);
        }
    } else if (state == PipeState::ReplyQueued || state == PipeState::Writing) {
        int error = 0;
        const ssize_t written =
            instance.pipe.send(instance.writeBuffer.data(), instance.bytesToWrite, false, error);
        if (written == static_cast<ssize_t>(instance.bytesToWrite)) {
            _logger->debug(PipeText::WriteSucceeded, written);
            // A client counts as idle from its last reply.
            instance.idleSince = std::chrono::steady_clock::now();
            // Back to reading: the client's next message is read when it arrives.
            setState(instance, PipeState::Reading);
        } else if (written < 0 && error == EAGAIN) {
            // With the socket full, Writing polls for writability, and the next turn sends the
            // same bytes again.
            setState(instance, PipeState::Writing);
        } else if (written < 0) {
            _logger->debug(PipeText::WriteFailed, error);
            DisconnectAndReconnect(instance);
        } else {
            _logger->debug(PipeText::ShortWrite, error, PipeText::ShortWriteCount, written);
            // A partly sent reply is not resumed. The connection is dropped instead.
            DisconnectAndReconnect(instance);
        }
    } else {
        // The slot keeps its state, and only the error is logged.
        _logger->error(PipeText::InvalidState, stateNumber(state));
    }
}

void Win32NamedPipeService::HandleClientRequest(PipeInstance& instance) {
    const char* message = instance.readBuffer.data();
    // A message exactly as long as the header is taken as a lone header. It is decoded only to be
    // logged, and the next message is read as the request on its own.
    if (instance.bytesRead == IpcHeader::kSize) {
        IpcHeader header;
        header.decode(message);
        _logger->debug(PipeText::HeaderType, static_cast<unsigned>(header.type), PipeText::HeaderLength,
                       header.messageLength);
        setState(instance, PipeState::HeaderReceived);
        return;
    }
    // The text stops at the first NUL within the bytes read, so a NUL and anything after it are
    // ignored.
    const std::string text(message, ::strnlen(message, instance.bytesRead));
    logMessage(PipeText::HandlingMessage, text.data(), text.size());
    RefPtr<NamedPipeRequest> request = ParseRequest(text, PipeText::BaseUrl);
    if (!request.isValid()) {
        // The client learns that this was no request instead of waiting for
        // a reply that never comes; the service thread sends it this turn.
        Mutex::ScopedLock lock(_lock);
        // QueueReply needs the lock held. This runs on the service thread, so no wake-up is
        // signaled.
        QueueReply(instance, nullptr, 0, kBadRequest);
        return;
    }
    // Before the request may leave this thread: its reply may come at once.
    setState(instance, PipeState::AwaitingReply);
    // The writer captures this slot and its current connection number. shared_from_this needs the
    // service to be owned by a std::shared_ptr.
    request->setWriter(RefPtr<MessageWriter>(new Win32NamedPipeMsgWriter(shared_from_this(), &instance)));
    ServerListener* listener = getListener();
    if (!listener) {
        // The request and its writer go at once: an empty reply.
        _logger->warning(PipeText::NoListener);
        return;
    }
    try {
        // onRequest may end the writer before it returns, or hand the request to another thread
        // that ends it later.
        listener->onRequest(request);
    } catch (const std::exception& exception) {
        // The writer still answers when the request lets it go.
        _logger->error(PipeText::UnexpectedException, escapedForLog(exception.what()));
    } catch (...) {
        _logger->error(PipeText::UnexpectedException, PipeText::UnknownException);
    }
}

RefPtr<NamedPipeRequest> Win32NamedPipeService::ParseRequest(const std::string& text,
                                                             const std::string& baseUrl) {
    try {
        json::Object parsed;
        json::Reader::Read(parsed, text);
        const json::Object& message = parsed;
        RefPtr<NamedPipeRequest> request(new NamedPipeRequest());
        std::string path;
        // Missing members keep their defaults: an empty path, giving the base URL alone, and the
        // Get method.
        int actionType = MethodCodes::Get;
        if (auto content = message.find(PipeText::ContentMember); content != message.end())
            json::Writer::Write(content->element.as<json::Object>(), request->getBody());
        if (auto resource = message.find(PipeText::ResourceMember);
            resource != message.end() && resource->element.is<json::String>())
            path = resource->element.as<json::String>();
        // An actionType that is a number but not an integer throws, which makes the whole message
        // invalid. An actionType that is not a number, like a resource that is not a string, is
        // ignored.
        if (auto action = message.find(PipeText::ActionTypeMember);
            action != message.end() && action->element.is<json::Number>() &&
            !json::toInteger(action->element.as<json::Number>(), actionType))
            throw std::invalid_argument(PipeText::ActionTypeNotInteger);
        // The URL is the base followed by the resource. For example, a resource of "/status" gives
        // baseUrl + "/status".
        request->setUrl(Url(baseUrl + path));
        request->setMethodCode(actionType);
        return request;
    } catch (const std::exception& exception) {
        // Only standard exceptions are logged. Any other exception is swallowed, and both give a
        // null request.
        _logger->error(PipeText::UnexpectedException, escapedForLog(exception.what()));
    } catch (...) {
    }
    return RefPtr<NamedPipeRequest>();
}

void Win32NamedPipeService::SendServerReply(const std::string& body, PipeInstance& instance, int errorCode,
                                            std::uint64_t connection) {
    // Logging happens before the lock is taken.
    if (errorCode != 0)
        _logger->warning(PipeText::ReplyErrorCode, errorCode);
    if (body.empty())
        _logger->debug(PipeText::ReplyWithoutBody);
    else
        logMessage(PipeText::ReplyBody, body.data(), body.size());
    Mutex::ScopedLock lock(_lock);
    // The reply is dropped unless the slot still awaits a reply for the same connection. For
    // example, a writer made for connection 7 finds nothing to answer once the slot holds
    // connection 8.
    if (instance.state != PipeState::AwaitingReply || instance.connection != connection) {
        _logger->debug(PipeText::ReplyClientGone);
        return;
    }
    // The same bound as the writer's check: header plus body.
    const std::size_t total = IpcHeader::kSize + body.size();
    if (total > kMaxReplySize) {
        RefuseReply(instance, total, connection);
        throw std::invalid_argument(PipeText::TooLongToSend);
    }
    QueueReply(instance, body.data(), body.size(), errorCode);
}

void Win32NamedPipeService::RefuseReply(PipeInstance& instance, std::size_t total, std::uint64_t connection) {
    // The size is logged even when the client is already gone.
    _logger->critical(PipeText::ReplyTooLong, total);
    Mutex::ScopedLock lock(_lock);
    // The client learns that its request failed instead of waiting for a
    // reply that never comes.
    if (instance.state == PipeState::AwaitingReply && instance.connection == connection)
        QueueReply(instance, nullptr, 0, 500);
}

bool Win32NamedPipeService::DropClientAwaitingReply(PipeInstance& instance) {
    {
        // The check and the change to NotConnected happen under one lock. A writer checking
        // afterwards finds the request no longer waiting, so its reply is dropped.
        Mutex::ScopedLock lock(_lock);
        // A reply queued meanwhile goes out first; its write meets the
        // hang-up.
        if (instance.state != PipeState::AwaitingReply)
            return false;
        instance.state = PipeState::NotConnected;
    }
    _logger->debug(PipeText::ClientLeftBeforeReply);
    // The slot then goes to Connecting for the next client.
    DisconnectAndReconnect(instance);
    // True tells ServiceInstance that the slot was reset and that no read or write follows.
    return true;
}

// A slot whose lone header has waited headerTimeout gets a 400 and goes to ReplyQueued, to be sent
// on the next turn. For example, with a 5 s timeout, a header at 10 s expires at the first turn at
// or after 15 s.
void Win32NamedPipeService::ExpireIdleInstances() {
    const auto now = std::chrono::steady_clock::now();
    for (PipeInstance& instance : _instances) {
        if (stateOf(instance) != PipeState::HeaderReceived ||
            now < instance.idleSince + _limits.headerTimeout)
            continue;
        _logger->info(PipeText::IdleHeaderOnly, _limits.headerTimeout.count(), PipeText::IdleHeaderOnlyTail,
                      kBadRequest);
        Mutex::ScopedLock lock(_lock);
        QueueReply(instance, nullptr, 0, kBadRequest);
    }
}

// Only Reading slots count. The strict comparison keeps the lower index on a tie.
PipeInstance* Win32NamedPipeService::LongestIdle() {
    PipeInstance* longest = nullptr;
    for (PipeInstance& instance : _instances)
        if (stateOf(instance) == PipeState::Reading && (!longest || instance.idleSince < longest->idleSince))
            longest = &instance;
    return longest;
}

void Win32NamedPipeService::MakeRoomForWaitingClient() {
    if (!_clientWaits)
        return;
    // The flag is cleared first, so one flagged wait closes at most one client.
    _clientWaits = false;
    PipeInstance* longest = LongestIdle();
    if (!longest)
        return;
    const auto idle = std::chrono::steady_clock::now() - longest->idleSince;
    // Checked again against the current time, because the turn's events may have changed which
    // client idles longest.
    if (idle < _limits.leastIdleToMakeRoom)
        return;
    _logger->info(PipeText::IdleClosing, std::chrono::duration_cast<std::chrono::milliseconds>(idle).count(),
                  PipeText::IdleMakingRoomTail);
    // The freed slot is Connecting, so the next wait accepts the waiting client into it.
    DisconnectAndReconnect(*longest);
}

void Win32NamedPipeService::logMessage(const char* what, const char* text, std::size_t length) {
    // A message up to LoggedMessageBytes long is logged in full. A longer one is logged only as
    // its length.
    if (length <= PipeLimits::LoggedMessageBytes)
        _logger->debug(what, quotedForLog(std::string_view(text, length)));
    else
        _logger->debug(what, PipeText::SizeOpen, length, PipeText::SizeClose);
}

// Taken under the lock, like every read of state and connection, because the service thread
// changes both.
bool Win32NamedPipeService::IsAwaitingReply(const PipeInstance& instance, std::uint64_t connection) {
    Mutex::ScopedLock lock(_lock);
    return instance.state == PipeState::AwaitingReply && instance.connection == connection;
}

// The caller holds _lock. bytesToWrite is what HandlePipeEvent sends in one call.
void Win32NamedPipeService::QueueReply(PipeInstance& instance, const char* body, std::size_t length,
                                       int errorCode) {
    IpcHeader header;
    // Only the low 16 bits of the error code are kept. For example, 500 stays 500, and 70000
    // becomes 4464.
    header.errorCode = static_cast<std::int16_t>(static_cast<std::uint16_t>(errorCode & 0xFFFF));
    header.messageLength = length;
    header.encode(instance.writeBuffer.data());
    if (length > 0)
        std::memcpy(instance.writeBuffer.data() + IpcHeader::kSize, body, length);
    instance.bytesToWrite = static_cast<std::uint32_t>(IpcHeader::kSize + length);
    instance.state = PipeState::ReplyQueued;
    // The service thread itself sends a reply given at once without a wake-up.
    if (std::this_thread::get_id() != _serviceThreadId.load())
        _wakeup.signal();
}

// Locked because writers on other threads change state through QueueReply.
PipeState Win32NamedPipeService::stateOf(const PipeInstance& instance) {
    Mutex::ScopedLock lock(_lock);
    return instance.state;
}

void Win32NamedPipeService::setState(PipeInstance& instance, PipeState state) {
    Mutex::ScopedLock lock(_lock);
    instance.state = state;
}

} // namespace ZK
