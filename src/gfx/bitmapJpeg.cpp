// JPEG reading and writing through libjpeg's IJG interface, over the engine's streams. The error
// callback keeps the message and jumps out, so decoding never goes on after an error; a stream
// that ends before the image does is an error too. libjpeg takes its working memory from the host
// through its own memory manager, which has no allocator hook: what a read will take is bounded
// from the image's header before decoding starts, held against the heaps, and the manager is held
// to it. Its state is owned from its creation, so a load refused by a throwing allocation gives it
// back, and nothing throws through the library's frames.
#include "gfx/gBitmap.h"

#include "console/console.h"
#include "core/res/resManager.h"
#include "core/stream.h"
#include "platform/loadScope.h"
#include "platform/platformMemory.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

S32 gJpegQuality = 90;

namespace {

constexpr U32 kBufferSize = 4096;
constexpr U32 kMaxWriteRows = 4096;

// What the library's callbacks met: they may not throw (the library's frames lie between), so
// an error jumps out with its message kept, and a stream whose own allocation failed inside a
// load scope is kept to refuse the load once the library is left.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = "";
    bool streamOutOfMemory = false;
    U64 streamBytes = 0;
    U64 refusedBytes = 0; // the decoder's working memory, which the heaps could not hold

    // After a failed read or write: the stream's refusal goes on as its scope's allocations do;
    // inside a load the decoder's memory refused is the load's refusal, and the boundary names
    // the file.
    void report(const char* what) const {
        if (streamOutOfMemory)
            throw Memory::OutOfMemory(streamBytes);
        if (refusedBytes && Memory::inLoadScope())
            throw Memory::OutOfMemory(refusedBytes, "its JPEG decoding");
        if (refusedBytes) {
            const char* file = resReadingFileName();
            Con::errorf("%s: not enough memory for %llu bytes of JPEG decoding", file && *file ? file : "JPEG",
                        static_cast<unsigned long long>(refusedBytes));
        } else if (message[0]) {
            Con::errorf("Error %s JPEG file:\n %s", what, message);
        }
    }
};

void jpegErrorFn(j_common_ptr info) {
    ErrorManager* errors = reinterpret_cast<ErrorManager*>(info->err);
    if (!errors->message[0])
        (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

template <bool Write> bool moveBytes(ErrorManager* errors, Stream* stream, void* data, U32 size) {
    try {
        return Write ? stream->write(size, data) : stream->read(size, data);
    } catch (const Memory::OutOfMemory& e) {
        errors->streamOutOfMemory = true;
        errors->streamBytes = e.bytes();
        return false;
    }
}

void jpegSilent(j_common_ptr, int) {}

// Errors report and jump; warnings stay silent.
jpeg_error_mgr* useErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorFn;
    errors.base.emit_message = jpegSilent;
    return &errors.base;
}

// What the library takes from the host to decode the image whose header it has read: its state
// and row buffers, which grow with the width, and for a progressive or multi-scan image the
// coefficients of the whole image (a block of 64 two-byte coefficients for each 8 x 8 block of each
// component, padded to the sampling factors).
U64 decoderCost(const jpeg_decompress_struct& info) {
    U64 cost = (U64(64) << 10) + U64(info.image_width) * 64;
    if (jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info)))
        for (int i = 0; i < info.num_components; i++) {
            const jpeg_component_info& c = info.comp_info[i];
            cost += U64(c.width_in_blocks + U32(c.h_samp_factor)) * (c.height_in_blocks + U32(c.v_samp_factor)) *
                    sizeof(JBLOCK);
        }
    return cost;
}

struct Source {
    jpeg_source_mgr base;
    Stream* stream;
    JOCTET buffer[kBufferSize];
};

// The number of bytes the read advanced the stream; 0 when it could not move.
U32 jpegReadDataFn(j_decompress_ptr info, Stream* stream, void* data, U32 size) {
    U32 start = stream->getPosition();
    moveBytes<false>(reinterpret_cast<ErrorManager*>(info->err), stream, data, size);
    return stream->getPosition() - start;
}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    Source* source = reinterpret_cast<Source*>(info->src);
    U32 got = jpegReadDataFn(info, source->stream, source->buffer, kBufferSize);
    if (got == 0)
        ERREXIT(info, JERR_INPUT_EOF);
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = got;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    Source* source = reinterpret_cast<Source*>(info->src);
    while (count > 0) {
        if (source->base.bytes_in_buffer == 0)
            fillInput(info);
        size_t step = size_t(count) < source->base.bytes_in_buffer ? size_t(count) : source->base.bytes_in_buffer;
        source->base.next_input_byte += step;
        source->base.bytes_in_buffer -= step;
        count -= long(step);
    }
}

void termSource(j_decompress_ptr) {}

struct Destination {
    jpeg_destination_mgr base;
    Stream* stream;
    JOCTET buffer[kBufferSize];
};

// The byte count when the write succeeded, else 0.
U32 jpegWriteDataFn(j_compress_ptr info, Stream* stream, const void* data, U32 size) {
    return moveBytes<true>(reinterpret_cast<ErrorManager*>(info->err), stream, const_cast<void*>(data), size) ? size
                                                                                                              : 0;
}

void initDestination(j_compress_ptr info) {
    Destination* dest = reinterpret_cast<Destination*>(info->dest);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = kBufferSize;
}

boolean jpegFlushDataFn(j_compress_ptr info) {
    Destination* dest = reinterpret_cast<Destination*>(info->dest);
    if (jpegWriteDataFn(info, dest->stream, dest->buffer, kBufferSize) != kBufferSize)
        ERREXIT(info, JERR_FILE_WRITE);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = kBufferSize;
    return TRUE;
}

void termDestination(j_compress_ptr info) {
    Destination* dest = reinterpret_cast<Destination*>(info->dest);
    U32 left = U32(kBufferSize - dest->base.free_in_buffer);
    if (left && jpegWriteDataFn(info, dest->stream, dest->buffer, left) != left)
        ERREXIT(info, JERR_FILE_WRITE);
}

// Own a libjpeg session from before its creation to its destruction: however the read or write
// ends (a return, a jump out of the library, an allocation refused inside a load scope), the
// destructor gives back what the library holds. A zeroed session destroys as nothing.
struct JpegReader {
    jpeg_decompress_struct info{};
    ErrorManager errors;
    Source source{};

    JpegReader() { info.err = useErrors(errors); }
    ~JpegReader() { jpeg_destroy_decompress(&info); }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

struct JpegWriter {
    jpeg_compress_struct info{};
    ErrorManager errors;
    Destination dest{};

    JpegWriter() { info.err = useErrors(errors); }
    ~JpegWriter() { jpeg_destroy_compress(&info); }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;
};

} // namespace

bool GBitmap::readJPEG(Stream& stream) {
    deleteImage();
    JpegReader reader;
    // Everything the library may jump out of runs in here; nothing in it needs unwinding, and what
    // it makes is owned by the reader and the bitmap.
    auto decode = [&]() -> bool {
        jpeg_decompress_struct& info = reader.info;
        if (setjmp(reader.errors.jump))
            return false;
        jpeg_create_decompress(&info);
        Source& source = reader.source;
        source.stream = &stream;
        source.base.init_source = initSource;
        source.base.fill_input_buffer = fillInput;
        source.base.skip_input_data = skipInput;
        source.base.resync_to_restart = jpeg_resync_to_restart;
        source.base.term_source = termSource;
        source.base.next_input_byte = nullptr;
        source.base.bytes_in_buffer = 0;
        info.src = &source.base;

        jpeg_read_header(&info, TRUE);
        if (info.image_width > MaxReadDimension || info.image_height > MaxReadDimension) {
            Con::errorf("Error reading JPEG file:\n image of %u x %u pixels is too large", info.image_width,
                        info.image_height);
            return false;
        }
        // Held against the heaps before the library takes it from the host; past it the manager
        // fails (it has no backing store) rather than take more.
        const U64 cost = decoderCost(info);
        if (!Memory::fits(cost)) {
            reader.errors.refusedBytes = cost;
            return false;
        }
        info.mem->max_memory_to_use = long(cost);
        if (info.jpeg_color_space == JCS_GRAYSCALE)
            info.out_color_space = JCS_GRAYSCALE;
        else if (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB)
            info.out_color_space = JCS_RGB;
        else
            info.out_color_space = info.jpeg_color_space;
        jpeg_start_decompress(&info);
        BitmapFormat f;
        if (info.out_color_space == JCS_GRAYSCALE && info.output_components == 1)
            f = Alpha;
        else if (info.out_color_space == JCS_RGB && info.output_components == 3)
            f = RGB;
        else
            return false;
        if (!tryAllocateBitmap(info.output_width, info.output_height, false, f))
            return false;
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = getAddress(0, S32(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        return true;
    };
    if (decode())
        return true;
    deleteImage();
    reader.errors.report("reading");
    return false;
}

bool GBitmap::writeJPEG(Stream& stream) const {
    if (!pixels || (format != RGB && format != Alpha) || height >= kMaxWriteRows)
        return false;
    JpegWriter writer;
    auto encode = [&]() -> bool {
        jpeg_compress_struct& info = writer.info;
        if (setjmp(writer.errors.jump))
            return false;
        jpeg_create_compress(&info);
        Destination& dest = writer.dest;
        dest.stream = &stream;
        dest.base.init_destination = initDestination;
        dest.base.empty_output_buffer = jpegFlushDataFn;
        dest.base.term_destination = termDestination;
        info.dest = &dest.base;
        info.image_width = width;
        info.image_height = height;
        info.input_components = format == RGB ? 3 : 1;
        info.in_color_space = format == RGB ? JCS_RGB : JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, gJpegQuality, FALSE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            JSAMPROW row = const_cast<U8*>(getAddress(0, S32(info.next_scanline)));
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        return true;
    };
    if (!encode()) {
        writer.errors.report("writing");
        return false;
    }
    return stream.getStatus() == Stream::Ok;
}
