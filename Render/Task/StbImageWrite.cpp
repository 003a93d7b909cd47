// The one compiled copy of stb_image_write, which the image render task
// writes its files with.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
