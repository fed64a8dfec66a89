// The PNG writer of the screenshots: the desktop build links Debian's libstb, the browser
// build compiles the header's implementation here.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
