// What the readers of whole files share: the name of the file being loaded, for their messages,
// and its bytes where its stream holds them already, so that a file is never held twice.
#pragma once

#include "platform/types.h"

class Stream;

// The file whose reader runs now under a load ("dir/name"); "a stream" when the reader was handed
// a stream of its own.
const char* resLoadingName();

// Where the stream holds its bytes in memory already (a disc file is read whole when it opens, and
// a stored archive member lies in its archive's buffer): the next `size` bytes in place, valid while
// the stream is open, the position moved past them. Null, nothing moved, for a stream that makes
// its bytes as it is read (an inflating one); the reader then reads into a buffer of its own.
const U8* resReadInPlace(Stream& stream, U32 size);

// Whether a reader's own copy of `bytes` bytes of a file fits in memory now; when it does not,
// reports "<reader>: <file>: not enough memory for its N bytes" and answers false.
bool resCopyFits(const char* reader, const char* fileName, U64 bytes);

// The CRC of the stream's next `size` bytes, continued from `start`; they are read in pieces of a
// fixed buffer, so a file of any size needs no more memory than one piece. False on a short read.
bool resStreamCrc(Stream& stream, U32 size, U32 start, U32& crc);
