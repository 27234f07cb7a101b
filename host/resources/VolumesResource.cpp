/*
 * Serves the volumes resource. handleGet lists the mounted volumes as a JSON array, built in a job
 * on the file-system pool. handleAuthorized passes only a POST to the single segment "eject" on to
 * eject, which runs the removable-volume eject in a job on the resource's own ejects pool. The
 * volume monitor calls onVolumeMounted and onVolumeUnmounted, which forward each volume's
 * description as an event through the shared outlet. startWatching and stopWatching start and stop
 * the ejects pool and the monitor together.
 */
#include "resources/VolumesResource.h"

#include "resources/FileEdits.h"
#include "resources/HostPaths.h"
#include <ZKFramework/AppServer/EventOutlet.h>
#include <ZKFramework/Core/ErrorStatus.h>
#include <ZKFramework/Core/MethodCodes.h>
#include <ZKFramework/Core/ServerRequest.h>
#include <ZKFramework/Files/FileActionHelper.h>
#include <ZKFramework/Logging/Logger.h>
#include <ZKFramework/Logging/QuotedForLog.h>
#include <ZKFramework/Utf8.h>
#include <ZKFramework/Volumes/VolumeEject.h>
#include <ZKFramework/Volumes/VolumeInfo.h>

#include <sstream>
#include <vector>

namespace Status = ZK::HandlerStatus;

namespace {

// An eject tries the unmount for up to ten seconds while the volume is busy,
// then may wait for the disk service; one that takes longer than 30 s is
// answered as late.
const ZK::BlockingWorkLimits EjectLimits{2, std::chrono::milliseconds(30000), 16};

} // namespace

// The listener is registered once, at construction, so starting the monitor is all that is needed
// for events to flow. The ejects pool is built with EjectLimits, not the file-system pool's
// limits.
VolumesResource::VolumesResource(const AccessToken& token, ZK::BlockingWorkPool& fileWork,
                                 std::shared_ptr<ZK::EventOutlet> events)
    : HostResource("volumes", token, fileWork), _events(std::move(events)), _ejects("ejects", EjectLimits) {
    _monitor.addListener(this);
}

// Stopping comes first, while the object is still whole; only then is it removed as the monitor's
// listener.
VolumesResource::~VolumesResource() {
    stopWatching();
    _monitor.removeListener(this);
}

// The separator goes before every volume but the first. Two volumes give "[{...},{...}]", and none
// gives "[]".
std::uint16_t VolumesResource::handleGet(const RefPtr<ZK::ServerRequest>& request) {
    return answerFromJob(request, [] {
        std::vector<RefPtr<ZK::VolumeInfo>> volumes;
        ZK::FileActionHelper::ListVolumes(volumes);
        std::ostringstream text;
        text << "[";
        bool first = true;
        for (const RefPtr<ZK::VolumeInfo>& volume : volumes) {
            if (!first)
                text << ",";
            first = false;
            volume->writeJsonText(text);
        }
        text << "]";
        return ZK::Answer::json(text.str());
    });
}

// With no segment left, the base class handles the request. Otherwise only "eject" as the last
// segment with POST is served; GET .../eject or .../eject/x return NotHandled.
std::uint16_t VolumesResource::handleAuthorized(const RefPtr<ZK::ServerRequest>& request) {
    if (request->isPathExhausted())
        return HostResource::handleAuthorized(request);
    std::string action;
    request->nextSegment(action);
    if (action != "eject" || !request->isPathExhausted() || request->getMethodCode() != ZK::MethodCodes::Post)
        return Status::NotHandled;
    return eject(request);
}

std::uint16_t VolumesResource::eject(const RefPtr<ZK::ServerRequest>& request) {
    json::Object body;
    std::string mountPoint;
    ZK::Answer refusal;
    if (!parseBody(request, body, refusal))
        return answerNow(request, refusal);
    // A non-zero status from reading the "path" member is returned unchanged, before any eject is
    // queued.
    const std::uint16_t status = HostPaths::fromBody(body, "path", mountPoint);
    if (status)
        return status;
    // Without a writer the job would have nowhere to deliver its answer, so the request ends here
    // as InternalError.
    if (!request->hasWriter())
        return Status::InternalError;
    // mountPoint is captured by value because the lambda runs later on the ejects pool, after this
    // method has returned. The system's reason is logged raw but made valid UTF-8 before it goes
    // into the JSON error answer.
    return ZK::answerFromJob(request, _ejects, [mountPoint] {
        std::string reason;
        if (!ZK::ejectRemovableVolume(mountPoint, reason)) {
            ZK::Logger::getInstance().getComponent("Volumes")->warning(
                "Did not eject ", ZK::quotedForLog(mountPoint), ": ", reason);
            return ZK::Answer::error(Status::InternalError, ZK::toValidUtf8(reason));
        }
        return FileEdits::itemAnswer(mountPoint);
    });
}

bool VolumesResource::startWatching() {
    _ejects.start();
    return _monitor.start();
}

void VolumesResource::stopWatching() {
    _ejects.stop();
    _monitor.stop();
}

// The notification's volume is copied into a local so that its address can serve as the event's
// payload.
void VolumesResource::onVolumeMounted(const ZK::VolumeMountedNotification& notification) {
    ZK::VolumeInfo volume = notification.getVolumeInfo();
    _events->sendEvent("volume.mounted", &volume);
}

void VolumesResource::onVolumeUnmounted(const ZK::VolumeUnmountedNotification& notification) {
    ZK::VolumeInfo volume = notification.getVolumeInfo();
    _events->sendEvent("volume.unmounted", &volume);
}
