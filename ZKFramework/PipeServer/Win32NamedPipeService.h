#pragma once

#include <ZKFramework/Mutex.h>
#include <ZKFramework/PipeServer/NamedPipeRequest.h>
#include <ZKFramework/PipeServer/PipeInstance.h>
#include <ZKFramework/PipeServer/PipeLimits.h>
#include <ZKFramework/Platform/Poll.h>
#include <ZKFramework/Platform/SeqPacketSocket.h>
#include <ZKFramework/Platform/WakeupEvent.h>
#include <ZKFramework/RefPtr.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ZK {

class LoggingComponent;
class ServerListener;

// Serves the local IPC socket: one service thread accepts up to five clients
// at a time into its instance slots, reads their messages (an optional
// 16-byte header, then one JSON request), hands each request to the listener
// with a Win32NamedPipeMsgWriter attached and sends the framed reply that
// the writer queues back, before reading the client's next message. Clients
// beyond five wait in the listen backlog; an idle client keeps its slot
// until another client waits and it is the one idle the longest (and for a
// few seconds at least). A message that is no request, and a lone header
// left without its request, get a header-only 400.
// Only the server's own user (and root) may connect.
//
// Always held by a std::shared_ptr: writers keep a weak reference, so a
// reply ended after the service is gone is dropped.
class Win32NamedPipeService : public std::enable_shared_from_this<Win32NamedPipeService> {
public:
    static constexpr int kInstanceCount = 5;
    // A reply, header included, may be this long at most.
    static constexpr std::size_t kMaxReplySize = PipeInstance::kBufferSize - 1;

    explicit Win32NamedPipeService(const std::string& pipePath);
    // Stops the service thread first.
    virtual ~Win32NamedPipeService();
    Win32NamedPipeService(const Win32NamedPipeService&) = delete;
    Win32NamedPipeService& operator=(const Win32NamedPipeService&) = delete;

    // Not owned; may be null (requests are then answered empty).
    virtual void setListener(ServerListener* listener);
    virtual ServerListener* getListener();
    // Set before StartServiceThread.
    void setLimits(const PipeLimits& limits) { _limits = limits; }

    // Listens at the path and starts the service thread. False (logged) when
    // nothing can listen there; throws std::runtime_error when running.
    bool StartServiceThread();
    // Wakes and joins the service thread, closes every connection and the
    // listening socket and removes the socket file. Replies ended later are
    // dropped. Call it from any thread but the service thread.
    void StopServiceThread();
    bool IsRunning();
    // Throws std::out_of_range unless 0 <= index < kInstanceCount.
    PipeInstance& GetInstance(int index);

    // Frames body with the header and queues it on the instance, for the
    // request of that connection; the service thread sends it. Called by the
    // writer on the thread that ends the reply. Nothing is queued when that
    // request is no longer waiting for its reply (its client is gone, or the
    // service stopped). A reply longer than kMaxReplySize is logged and
    // replaced by a header-only reply with error code 500, then
    // std::invalid_argument is thrown.
    void SendServerReply(const std::string& body, PipeInstance& instance, int errorCode,
                         std::uint64_t connection);
    // The reply of that connection would be total bytes long, too long to
    // send: logs it and queues a header-only reply with error code 500.
    void RefuseReply(PipeInstance& instance, std::size_t total, std::uint64_t connection);
    // Whether the request of that connection still waits for its reply.
    bool IsAwaitingReply(const PipeInstance& instance, std::uint64_t connection);

    // Reads a request message; null (logged for a standard exception) when
    // it is no JSON object, its "content" is not an object or the resulting
    // URL is unusable.
    RefPtr<NamedPipeRequest> ParseRequest(const std::string& text, const std::string& baseUrl);

private:
    void ServiceThreadMain();
    bool CreatePipeInstances();
    void ClosePipeInstances();
    // Waits until an instance has something to do; their indexes in order
    // (valid until the next call).
    const std::vector<int>& WaitForPipeEvents();
    void ServiceInstance(PipeInstance& instance);
    void ConnectToNewClient(PipeInstance& instance);
    void DisconnectAndReconnect(PipeInstance& instance);
    // The readiness a waiting instance waited for has come: accepts a client
    // or lets HandlePipeEvent read or write. False while the instance still
    // has to wait.
    bool CompletePendingIO(PipeInstance& instance, bool& connectionReset);
    void HandlePipeEvent(PipeInstance& instance);
    void HandleClientRequest(PipeInstance& instance);
    // Under the lock.
    void QueueReply(PipeInstance& instance, const char* body, std::size_t length, int errorCode);
    // A client whose request is with the listener hung up: its slot takes
    // the next client, and its reply, when it comes, is dropped.
    bool DropClientAwaitingReply(PipeInstance& instance);
    // Answers 400 to the clients that sent a lone header and no request
    // within the header timeout.
    void ExpireIdleInstances();
    // The client reading for a request the longest; null when none.
    PipeInstance* LongestIdle();
    // Closes the longest idle client, idle at least leastIdleToMakeRoom,
    // when every slot is taken and a client waits to connect.
    void MakeRoomForWaitingClient();
    // Logs a message at debug level after what: its text quoted as names
    // are (a body may hold any bytes), or its size when it is long.
    void logMessage(const char* what, const char* text, std::size_t length);

    PipeState stateOf(const PipeInstance& instance);
    void setState(PipeInstance& instance, PipeState state);
    bool mayConnect(const Platform::SeqPacketSocket& client);

    std::thread _serviceThread;
    std::atomic<std::thread::id> _serviceThreadId;
    Mutex _lock; // running, and every instance's state and connection
    bool _running = false;
    // The last wait saw a client waiting to connect while every slot was
    // taken (service thread only).
    bool _clientWaits = false;
    LoggingComponent* _logger;
    std::string _pipePath;
    std::array<PipeInstance, kInstanceCount> _instances;
    Platform::SeqPacketListener _listening;
    Platform::WakeupEvent _wakeup;
    // What the service thread waits on and what it found ready, kept
    // between turns.
    std::vector<Platform::PollItem> _pollItems;
    std::vector<int> _readyInstances;
    // After accepting failed for want of resources, the listening socket
    // rests until then instead of waking the thread again at once.
    std::chrono::steady_clock::time_point _acceptResumes;
    ServerListener* _listener = nullptr;
    PipeLimits _limits;
};

} // namespace ZK
