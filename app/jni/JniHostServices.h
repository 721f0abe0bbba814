// The host services answered by the Java utility class through JNI, with the
// fallbacks of the JNI queries. One per process; GL thread only.
#pragma once

namespace platform {
class IHostServices;
}

platform::IHostServices* SharedJniHostServices();
