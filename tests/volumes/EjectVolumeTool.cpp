// Ejects a volume as whichever user runs it, so that a test can try the
// eject as a desktop user:
//     volumes_eject_tool MOUNT_POINT REMOVABLE_DEVICE
// REMOVABLE_DEVICE counts as removable. Exits 0 when the volume was ejected,
// 1 when not, 2 on other arguments; the eject's log goes to standard output.

#include "OneRemovableDevice.h"
#include <ZKFramework/Volumes/VolumeEject.h>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const ZK::Test::OneRemovableDevice environment(argv[2]);
    return ZK::ejectRemovableVolume(argv[1], environment) ? 0 : 1;
}
