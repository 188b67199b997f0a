// JPEG reading and writing through libjpeg's IJG interface, over the engine's streams. The error
// callback reports and jumps out, so decoding never goes on after an error; a stream that ends
// before the image does is an error too.
#include "gfx/gBitmap.h"

#include "console/console.h"
#include "core/stream.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jerror.h>
#include <jpeglib.h>

S32 gJpegQuality = 90;

namespace {

constexpr U32 kBufferSize = 4096;
constexpr U32 kMaxWriteRows = 4096;

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void jpegErrorFn(j_common_ptr info) {
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    Con::errorf("Error reading JPEG file:\n %s", message);
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void jpegSilent(j_common_ptr, int) {}

// Errors report and jump; warnings stay silent.
jpeg_error_mgr* useErrors(ErrorManager& errors) {
    jpeg_std_error(&errors.base);
    errors.base.error_exit = jpegErrorFn;
    errors.base.emit_message = jpegSilent;
    return &errors.base;
}

struct Source {
    jpeg_source_mgr base;
    Stream* stream;
    JOCTET buffer[kBufferSize];
};

// The number of bytes the read advanced the stream; 0 when it could not move.
U32 jpegReadDataFn(Stream* stream, void* data, U32 size) {
    U32 start = stream->getPosition();
    stream->read(size, data);
    return stream->getPosition() - start;
}

void initSource(j_decompress_ptr) {}

boolean fillInput(j_decompress_ptr info) {
    Source* source = reinterpret_cast<Source*>(info->src);
    U32 got = jpegReadDataFn(source->stream, source->buffer, kBufferSize);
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
U32 jpegWriteDataFn(Stream* stream, const void* data, U32 size) {
    return stream->write(size, data) ? size : 0;
}

void initDestination(j_compress_ptr info) {
    Destination* dest = reinterpret_cast<Destination*>(info->dest);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = kBufferSize;
}

boolean jpegFlushDataFn(j_compress_ptr info) {
    Destination* dest = reinterpret_cast<Destination*>(info->dest);
    if (jpegWriteDataFn(dest->stream, dest->buffer, kBufferSize) != kBufferSize)
        ERREXIT(info, JERR_FILE_WRITE);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = kBufferSize;
    return TRUE;
}

void termDestination(j_compress_ptr info) {
    Destination* dest = reinterpret_cast<Destination*>(info->dest);
    U32 left = U32(kBufferSize - dest->base.free_in_buffer);
    if (left && jpegWriteDataFn(dest->stream, dest->buffer, left) != left)
        ERREXIT(info, JERR_FILE_WRITE);
}

} // namespace

bool GBitmap::readJPEG(Stream& stream) {
    deleteImage();
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = useErrors(errors);
    Source* source = new Source;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        delete source;
        deleteImage();
        return false;
    }
    jpeg_create_decompress(&info);
    source->stream = &stream;
    source->base.init_source = initSource;
    source->base.fill_input_buffer = fillInput;
    source->base.skip_input_data = skipInput;
    source->base.resync_to_restart = jpeg_resync_to_restart;
    source->base.term_source = termSource;
    source->base.next_input_byte = nullptr;
    source->base.bytes_in_buffer = 0;
    info.src = &source->base;

    jpeg_read_header(&info, TRUE);
    if (info.image_width > MaxReadDimension || info.image_height > MaxReadDimension) {
        Con::errorf("Error reading JPEG file:\n image of %u x %u pixels is too large", info.image_width,
                    info.image_height);
        jpeg_destroy_decompress(&info);
        delete source;
        return false;
    }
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
    else {
        jpeg_destroy_decompress(&info);
        delete source;
        return false;
    }
    if (!tryAllocateBitmap(info.output_width, info.output_height, false, f)) {
        jpeg_destroy_decompress(&info);
        delete source;
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = getAddress(0, S32(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    delete source;
    return true;
}

bool GBitmap::writeJPEG(Stream& stream) const {
    if (!pixels || (format != RGB && format != Alpha) || height >= kMaxWriteRows)
        return false;
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = useErrors(errors);
    Destination* dest = new Destination;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        delete dest;
        return false;
    }
    jpeg_create_compress(&info);
    dest->stream = &stream;
    dest->base.init_destination = initDestination;
    dest->base.empty_output_buffer = jpegFlushDataFn;
    dest->base.term_destination = termDestination;
    info.dest = &dest->base;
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
    jpeg_destroy_compress(&info);
    delete dest;
    return stream.getStatus() == Stream::Ok;
}
