// The one place that includes the GL ES 2 headers for the engine and the hosts.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
