/*
 * Maps each pipe state to the number its log lines show; ReplyQueued and Writing share 4.
 */
#include <ZKFramework/PipeServer/PipeInstance.h>

namespace ZK {

int stateNumber(PipeState state) {
    switch (state) {
    case PipeState::NotConnected:
        return -1;
    case PipeState::Connecting:
        return 0;
    case PipeState::Reading:
        return 1;
    case PipeState::HeaderReceived:
        return 2;
    case PipeState::AwaitingReply:
        return 3;
    case PipeState::ReplyQueued:
    case PipeState::Writing:
        return 4;
    }
    // Reached only for a value outside the enumerators.
    return -1;
}

} // namespace ZK
