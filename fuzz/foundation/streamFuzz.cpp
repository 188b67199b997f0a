// Feeds arbitrary bytes to the stream readers: strings, long strings, lines, typed values and a
// window stream over them. Nothing may read or write outside its buffers.
#include "core/filterStream.h"
#include "core/memStream.h"
#include "core/stringTable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The table is created on the first input and kept for later ones, so `readSTString` below has
    // it on every run.
    if (!StringTable)
        _StringTable::create();
    // `MemStream` takes a writable pointer and the input is const, so it reads this copy, which is
    // declared first and so outlives the streams.
    std::vector<U8> bytes(data, data + size);
    MemStream mem(U32(bytes.size()), bytes.data(), true, false);
    ResizeFilterStream window;
    window.attachStream(&mem);
    // Both modulos keep the window inside the data: with 10 bytes, `data[0]` 23 and `data[1]` 9,
    // start is 3 and length is 9 % 8 = 1.
    U32 start = size > 0 ? data[0] % size : 0;
    U32 length = size > 1 ? data[1] % (size - start + 1) : 0;
    Stream* streams[2] = {&mem, &window};
    if (size == 0 || !window.setStreamOffset(start, length))
        streams[1] = &mem;
    // Without a window, the second pass carries on with `mem` as the first left it.
    for (Stream* s : streams) {
        for (int round = 0; round < 64 && s->getStatus() != Stream::EOS; ++round) {
            char str[256];
            // One byte beyond the 512 passed to `readLongString` leaves room for a terminator.
            char longStr[513];
            U8 line[17];
            U32 u32;
            F64 f64;
            ColorI ci;
            ColorF cf;
            U8 op = 0;
            if (!s->read(&op))
                break;
            switch (op % 7) {
            case 0:
                s->readString(str);
                break;
            case 1:
                s->readLongString(512, longStr);
                break;
            case 2:
                s->readLine(line, sizeof line);
                break;
            case 3:
                s->read(&u32);
                break;
            case 4:
                s->read(&f64);
                break;
            case 5:
                s->read(&ci);
                s->read(&cf);
                break;
            case 6:
                s->readSTString();
                break;
            }
        }
    }
    return 0;
}
