"""WebSocket connections of the test clients, as programs that read the
access token from the user's private files make them: the token goes in the
header "X-Quorvane-Token", never in the request line. The test scripts are
handed the token as a "token" query parameter of the address they are given;
connect moves it into the header."""
import urllib.parse

import websocket

TOKEN_HEADER = "X-Quorvane-Token"


def split_token(url):
    """(url without its "token" parameter, the token or None)."""
    parts = urllib.parse.urlsplit(url)
    query = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
    token = next((value for name, value in query if name == "token"), None)
    rest = urllib.parse.urlencode([(name, value) for name, value in query if name != "token"])
    return urllib.parse.urlunsplit(parts._replace(query=rest)), token


def connect(url, **options):
    """websocket.create_connection with the token of url in its header."""
    address, token = split_token(url)
    if token is not None:
        options["header"] = list(options.get("header", [])) + [f"{TOKEN_HEADER}: {token}"]
    return websocket.create_connection(address, **options)
