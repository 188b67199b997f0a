// Files of the flash memory and the disc pictures of the system screens, damaged at will. The
// first byte picks the reader, the rest is the file:
//   0  a save file as the store finds it at start-up (any size), then opened and read whole
//   1  the save banner, read back and its texels decoded (cut or padded to its size)
//   2  the strap reminder picture
#include "app/kioStrap.h"
#include "bannerReader.h"
#include "platform/flash/flashStream.h"
#include "sdk/os/hostConfig.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const U8 mode = data[0] % 3;
    const U8* file = data + 1;
    const size_t length = size - 1;
    if (mode == 0) {
        static const std::string dir = [] {
            const auto path = std::filesystem::temp_directory_path() / ("brask-flash-fuzz-" + std::to_string(getpid()));
            std::filesystem::create_directories(path);
            hostConfig().flashDir = path.string();
            return path.string();
        }();
        std::ofstream(dir + "/save.dat", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file), std::streamsize(length));
        std::ofstream(dir + "/banner.bin", std::ios::binary | std::ios::trunc) << std::string(61600, '\0');
        FlashStream::reset();
        if (FlashStream::init({{"save.dat", 64}})) {
            FlashStream stream;
            std::vector<U8> bytes(64);
            if (stream.open("save.dat", FlashStream::Read) && stream.read(64, bytes.data()) && length != 64)
                __builtin_trap(); // a file of another size never passes the check
        }
    } else if (mode == 1) {
        std::vector<U8> banner(file, file + length);
        banner.resize(FlashStream::BannerSize);
        BannerContents contents;
        std::string error;
        readBanner(banner.data(), banner.size(), contents, error);
        readBanner(file, length, contents, error);
    } else {
        StrapPicture picture;
        if (decodeStrapBMP(file, U32(length), picture) && picture.rgb.size() != size_t(picture.width) * picture.height * 3)
            __builtin_trap();
    }
    return 0;
}
