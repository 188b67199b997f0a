// Feeds arbitrary bytes to the bad-word filter: a series of records, each a kind byte and a length
// byte before its bytes. Kind 0 adds the bytes as a word, kind 1 filters them (with the default
// replacement, or with the next record's bytes when the kind byte is odd above 1), kind 2 sets the
// default replacement. Filtering must keep the length and every byte that is not a letter.
#include "../fuzzRecords.h"
#include "game/tools/badWordFilter.h"

#include <cstddef>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const U8* data, size_t size) {
    BadWordFilter filter;
    filter.addBadWord("shit");
    filter.addBadWord("asshole");
    std::string replacement;
    bool haveReplacement = false;
    forEachFuzzRecord(data, size, [&](U8 kind, BitStream& stream) {
        std::string bytes(reinterpret_cast<const char*>(stream.getBuffer()), size_t(stream.getStreamSize()));
        bytes = bytes.c_str(); // scripts hand over texts that end at the first zero
        switch (kind % 4) {
        case 0:
            filter.addBadWord(bytes.c_str());
            break;
        case 1: {
            std::string text = bytes;
            const bool contains = filter.containsBadWords(text.c_str());
            filter.filterString(text.data(), haveReplacement ? replacement.c_str() : nullptr);
            if (text.size() != bytes.size())
                __builtin_trap();
            for (size_t i = 0; i < text.size(); ++i)
                if (BadWordFilter::remapTable[U8(bytes[i])] == '-' && text[i] != bytes[i])
                    __builtin_trap();
            if (!contains && text != bytes)
                __builtin_trap();
            break;
        }
        case 2:
            filter.setDefaultReplaceStr(bytes.c_str());
            break;
        default:
            replacement = bytes;
            haveReplacement = true;
            break;
        }
        return true;
    });
    if (filter.getNodeCount() > BadWordFilter::MaxNodes)
        __builtin_trap();
    return 0;
}
