#pragma once

// The IPC service's fixed texts: its log lines, the texts of the errors it
// raises and its base URL. Clients, log readers and tests depend on them byte
// for byte, so they live here, referenced by name; tests pin each one. A few
// look like slips a newcomer would fix; each says so where it stands.
namespace ZK::PipeText {

// The transport's name (also its address scheme).
inline constexpr const char* TransportName = "pipe";
// Where requests arrive: "pipe" + "://localhost" and the request's resource.
inline constexpr const char* BaseUrl = "pipe://localhost";
inline constexpr const char* ComponentName = "Pipe";
inline constexpr const char* ThreadName = "PipeService";

// The members of a request message.
inline constexpr const char* ContentMember = "content";
inline constexpr const char* ResourceMember = "resource";
inline constexpr const char* ActionTypeMember = "actionType";

// Lifecycle.
inline constexpr const char* ServiceRunning = "Win32NamedPipeService is running";
inline constexpr const char* AlreadyRunning =
    "StartServiceThread called on already-running Win32NamedPipeService instance.";
inline constexpr const char* IndexOutOfRange = "Requested pipe-instance index out of range.";
inline constexpr const char* CannotServe = "FATAL: cannot serve the pipe: ";
inline constexpr const char* StartingService = "Starting pipe service";
inline constexpr const char* StartingEvent = "Starting pipe event for index ";

// Slots and their clients ("overlapped", "GetOverlappedResult", "ReadFile" and
// "WriteFile" are the system's fixed names for a slot waiting for accept, the
// poll result of a slot, a recv and a send).
inline constexpr const char* ConnectingInstance = "Connecting overlapped pipe instance.";
// The system's fixed spelling: one "s".
inline constexpr const char* ResettingConnection = "Reseting pipe connection.";
inline constexpr const char* CompletingPendingIO = "calling GetOverlappedResult with pending-io pipe...";
inline constexpr const char* AcceptFailed = "connecting-state GetOverlappedResult() failed with error ";
inline constexpr const char* UnexpectedState = "Unexpected invalid pipe state.";
inline constexpr const char* ConnectionResetSkipped = "Connection reset, skipping handlePipeEvent()";
inline constexpr const char* InHandlePipeEvent = "in HandlePipeEvent";
inline constexpr const char* CallingReadFile = "calling ReadFile on pipe";
// Followed by an errno value (EPIPE when the client hung up, EMSGSIZE for a
// message longer than the buffer).
inline constexpr const char* ReadFailed = "ReadFile failed on pipe instance; error is ";
inline constexpr const char* WriteSucceeded = "WriteFile succeeded, bytesWritten = ";
inline constexpr const char* WriteFailed = "WriteFile failed on pipe with error ";
// A short write: ShortWrite, the error number, ShortWriteCount, the count.
inline constexpr const char* ShortWrite = "success = true, err = ";
inline constexpr const char* ShortWriteCount = ", bytesWritten = ";
// The system's fixed text: "%ld" is written literally, then the state number.
inline constexpr const char* InvalidState = "Invalid pipe state %ld";
inline constexpr const char* ClientLeftBeforeReply = "The client left before its reply";

// Requests. The header line is HeaderType, the type byte, HeaderLength (two
// spaces before the number: fixed), the length.
inline constexpr const char* HeaderType = "Received header:\ntype: ";
inline constexpr const char* HeaderLength = "\nmsg-len:  ";
inline constexpr const char* HandlingMessage = "In HandleClientRequest - handling message: \n";
inline constexpr const char* NoListener = "No server-listener set to handle message";
// The system's fixed text: the exception's text follows without a space.
inline constexpr const char* UnexpectedException = "Unexpected exception:";
inline constexpr const char* UnknownException = "unknown";
inline constexpr const char* ActionTypeNotInteger = "actionType: not a whole number in range";

// A request or reply longer than the logged size shows as "[N bytes]".
inline constexpr const char* SizeOpen = "[";
inline constexpr const char* SizeClose = " bytes]";

// Replies.
inline constexpr const char* ReplyErrorCode = "SendServerReply: err-code: ";
inline constexpr const char* ReplyWithoutBody = "SendServerReply: [no body]";
inline constexpr const char* ReplyBody = "SendServerReply:\n";
inline constexpr const char* ReplyClientGone = "SendServerReply: the client of this reply is gone";
// The system's fixed text: "%ld" is written literally, then the size.
inline constexpr const char* ReplyTooLong = "Message is too long to send (sz: %ld)";
// What a refused reply raises.
inline constexpr const char* TooLongToSend = "Message is too long to send!";

// Idle clients: the one closed to make room for a waiting client, followed
// by how long it was idle in ms and its tail; a lone header, followed by the
// header timeout in ms, its tail and the status answered.
inline constexpr const char* IdleClosing = "Closing a pipe client that sent no request for ";
inline constexpr const char* IdleMakingRoomTail = " ms, to make room for a waiting client";
inline constexpr const char* IdleHeaderOnly = "A pipe client sent a header but no request for ";
inline constexpr const char* IdleHeaderOnlyTail = " ms: answering ";

// Clients of other users.
inline constexpr const char* PeerUnknown = "Refused a pipe client whose user is unknown";
inline constexpr const char* PeerRefused = "Refused a pipe client of user id ";
inline constexpr const char* PeerRefusedOnly = ": only user id ";
inline constexpr const char* PeerRefusedTail = " and root may connect";

} // namespace ZK::PipeText
