#pragma once

// Native view helpers of the host. The server shows no view, so there is
// nothing to scale.
class QvViewNativeUtils {
public:
    static bool EnableHiDPI() { return true; }
};
