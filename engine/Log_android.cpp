/*
 * Sends each log line to logcat at debug priority.
 */
#include <android/log.h>

#include "engine/Log.h"

namespace engine {

void WriteToPlatformLog(const char* line) { __android_log_write(ANDROID_LOG_DEBUG, "gamecore", line); }

}  // namespace engine
