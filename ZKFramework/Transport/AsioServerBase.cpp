/*
 * Manages the I/O service a server runs on: either one it creates on demand, kept running on its
 * own thread by a work guard, or one lent by the caller, held in a shared pointer whose deleter
 * does nothing. getIoService starts the owned service lazily. stopIoService drops the guard, stops
 * and joins, then calls onIoServiceHalted before releasing the service. The handler gate is
 * replaced after a close and closed without waiting on the service thread.
 */
#include <ZKFramework/Transport/AsioServerBase.h>

#include <ZKFramework/Platform/ThreadName.h>

namespace ZK {

namespace {
// An owned service is run by exactly this many threads.
const int IoThreadCount = 1;
} // namespace

AsioServerBase::AsioServerBase()
    : _port(9002), _ownsIoService(true), _handlerGate(std::make_shared<HandlerGate>()) {}

AsioServerBase::~AsioServerBase() {
    stopIoService();
}

void AsioServerBase::setIoService(boost::asio::io_service* service) {
    stopIoService();
    _ownsIoService = false;
    // Borrowed: the lender keeps it alive and stops it.
    _ioService = std::shared_ptr<boost::asio::io_service>(service, [](boost::asio::io_service*) {});
}

boost::asio::io_service* AsioServerBase::getIoService() {
    startIoService();
    return _ioService.get();
}

void AsioServerBase::startIoService() {
    if (!_ownsIoService || _ioService)
        return;
    _ioService = std::make_shared<boost::asio::io_service>();
    // Without the work guard, run would return as soon as the queue empties, ending the thread
    // before anything is posted.
    _work = std::make_unique<boost::asio::io_service::work>(*_ioService);
    for (int i = 0; i < IoThreadCount; ++i) {
        // The thread's own copy keeps the service alive for it, independent of _ioService.
        std::shared_ptr<boost::asio::io_service> service = _ioService;
        _threads.push_back(std::make_shared<boost::thread>([service] {
            Platform::setCurrentThreadName("zk.io");
            service->run();
        }));
    }
}

void AsioServerBase::stopIoService() {
    if (_ownsIoService && _ioService) {
        _work.reset();
        _ioService->stop();
        for (const std::shared_ptr<boost::thread>& thread : _threads)
            thread->join();
        _threads.clear();
        // Runs after the join and before the reset below, so sockets can still be closed against a
        // live service.
        onIoServiceHalted();
    }
    // For a lent service this only drops the no-op holder.
    _ioService.reset();
}

void AsioServerBase::openHandlerGate() {
    // A closed gate refuses passes for good, so a restart needs a new gate; handlers queued by the
    // previous run still hold the old one and stay refused.
    if (_handlerGate->isClosed())
        _handlerGate = std::make_shared<HandlerGate>();
}

void AsioServerBase::closeHandlerGate() {
    // A handler calling this holds a pass itself, so waiting would never end.
    const bool onServiceThread = _ioService && _ioService->get_executor().running_in_this_thread();
    _handlerGate->close(!onServiceThread);
}

void AsioServerBase::setPort(int port) {
    _port = port;
    clearBaseUrl();
}

} // namespace ZK
