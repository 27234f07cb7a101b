// The IPC service's fixed texts, byte for byte: log readers, clients and
// the other tests depend on them (slips included).

#include <ZKFramework/PipeServer/PipeInstance.h>
#include <ZKFramework/PipeServer/PipeTexts.h>

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace ZK;

// Each case pairs a text constant with the exact bytes it must hold. Trailing spaces, leading
// newlines, the literal "%ld" and the spelling are all part of what is compared.
TEST(PipeTexts, EachFixedTextKeepsItsBytes) {
    const struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {PipeText::TransportName, "pipe"},
        {PipeText::BaseUrl, "pipe://localhost"},
        {PipeText::ComponentName, "Pipe"},
        {PipeText::ThreadName, "PipeService"},
        {PipeText::ContentMember, "content"},
        {PipeText::ResourceMember, "resource"},
        {PipeText::ActionTypeMember, "actionType"},
        {PipeText::ServiceRunning, "Win32NamedPipeService is running"},
        {PipeText::AlreadyRunning,
         "StartServiceThread called on already-running Win32NamedPipeService instance."},
        {PipeText::IndexOutOfRange, "Requested pipe-instance index out of range."},
        {PipeText::CannotServe, "FATAL: cannot serve the pipe: "},
        {PipeText::StartingService, "Starting pipe service"},
        {PipeText::StartingEvent, "Starting pipe event for index "},
        {PipeText::ConnectingInstance, "Connecting overlapped pipe instance."},
        {PipeText::ResettingConnection, "Reseting pipe connection."},
        {PipeText::CompletingPendingIO, "calling GetOverlappedResult with pending-io pipe..."},
        {PipeText::AcceptFailed, "connecting-state GetOverlappedResult() failed with error "},
        {PipeText::UnexpectedState, "Unexpected invalid pipe state."},
        {PipeText::ConnectionResetSkipped, "Connection reset, skipping handlePipeEvent()"},
        {PipeText::InHandlePipeEvent, "in HandlePipeEvent"},
        {PipeText::CallingReadFile, "calling ReadFile on pipe"},
        {PipeText::ReadFailed, "ReadFile failed on pipe instance; error is "},
        {PipeText::WriteSucceeded, "WriteFile succeeded, bytesWritten = "},
        {PipeText::WriteFailed, "WriteFile failed on pipe with error "},
        {PipeText::ShortWrite, "success = true, err = "},
        {PipeText::ShortWriteCount, ", bytesWritten = "},
        {PipeText::InvalidState, "Invalid pipe state %ld"},
        {PipeText::ClientLeftBeforeReply, "The client left before its reply"},
        {PipeText::HeaderType, "Received header:\ntype: "},
        {PipeText::HeaderLength, "\nmsg-len:  "},
        {PipeText::HandlingMessage, "In HandleClientRequest - handling message: \n"},
        {PipeText::NoListener, "No server-listener set to handle message"},
        {PipeText::UnexpectedException, "Unexpected exception:"},
        {PipeText::UnknownException, "unknown"},
        {PipeText::ActionTypeNotInteger, "actionType: not a whole number in range"},
        {PipeText::SizeOpen, "["},
        {PipeText::SizeClose, " bytes]"},
        {PipeText::ReplyErrorCode, "SendServerReply: err-code: "},
        {PipeText::ReplyWithoutBody, "SendServerReply: [no body]"},
        {PipeText::ReplyBody, "SendServerReply:\n"},
        {PipeText::ReplyClientGone, "SendServerReply: the client of this reply is gone"},
        {PipeText::ReplyTooLong, "Message is too long to send (sz: %ld)"},
        {PipeText::TooLongToSend, "Message is too long to send!"},
        {PipeText::IdleClosing, "Closing a pipe client that sent no request for "},
        {PipeText::IdleHeaderOnly, "A pipe client sent a header but no request for "},
        {PipeText::IdleHeaderOnlyTail, " ms: answering "},
        {PipeText::IdleMakingRoomTail, " ms, to make room for a waiting client"},
        {PipeText::PeerUnknown, "Refused a pipe client whose user is unknown"},
        {PipeText::PeerRefused, "Refused a pipe client of user id "},
        {PipeText::PeerRefusedOnly, ": only user id "},
        {PipeText::PeerRefusedTail, " and root may connect"},
    };
    // Building a std::string from the expected bytes makes EXPECT_EQ compare contents rather than
    // pointers, so the constant may live anywhere. EXPECT rather than ASSERT reports every
    // mismatching text in one run instead of stopping at the first.
    for (const auto& c : cases)
        EXPECT_EQ(std::string(c.bytes), c.text);
}

// Pins the number stateNumber gives each PipeState. NotConnected is -1 and the rest count up from
// 0. ReplyQueued and Writing both map to 4, so a log line carrying 4 cannot tell those two states
// apart.
TEST(PipeTexts, StatesShowTheirFixedNumbersInTheLog) {
    const struct {
        PipeState state;
        int number;
    } cases[] = {
        {PipeState::NotConnected, -1},  {PipeState::Connecting, 0},    {PipeState::Reading, 1},
        {PipeState::HeaderReceived, 2}, {PipeState::AwaitingReply, 3}, {PipeState::ReplyQueued, 4},
        {PipeState::Writing, 4},
    };
    // Streaming the expected number into the failure message shows which case failed, because the
    // states themselves print no name.
    for (const auto& c : cases)
        EXPECT_EQ(c.number, stateNumber(c.state)) << c.number;
}

} // namespace
