// Feeds arbitrary bytes to the bit-stream readers that take data from the network and from
// chunk files: prefix-shared and plain strings, Huffman strings, cussed and ranged integers,
// compressed points and normals.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bitStream.h"
#include "core/huffmanProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const U8 mode = data[0];
    BitStream s(const_cast<uint8_t*>(data + 1), S32(size - 1));

    // The previous string starts as a prefix of the input so shared prefixes can be valid.
    char stringBuffer[256];
    const size_t seed = size - 1 < 255 ? size - 1 : 255;
    std::memcpy(stringBuffer, data + 1, seed);
    stringBuffer[seed] = 0;
    if (mode & 1)
        s.setStringBuffer(stringBuffer);

    char out[256];
    Point3F p;
    MatrixF m;
    for (int round = 0; round < 64 && !s.getError(); ++round) {
        switch ((mode >> 1) % 6) {
        case 0:
            s.readString(out);
            if (std::strlen(out) > 255 || std::strlen(stringBuffer) > 255)
                __builtin_trap();
            break;
        case 1:
            HuffmanProcessor::g_huffProcessor.readHuffBuffer(&s, out, S32(data[0] % 256));
            break;
        case 2:
            s.readCussedU32();
            s.readRangedU32(3, 1000);
            s.readSignedInt(17);
            break;
        case 3:
            s.readCompressedPoint(&p, 0.25f);
            s.readNormalVector(&p, 9);
            break;
        case 4:
            s.readAffineTransform(&m);
            break;
        default:
            s.readString(out);
            s.readFlag();
            break;
        }
    }
    return 0;
}
