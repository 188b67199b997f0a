/*
 * Holds a whole text in one heap buffer and cuts it into tokens, one per call. openFile loads the
 * text and resets the scan; advanceToken then moves mCurrPos forward and leaves the token in
 * mCurrTokenBuffer, where each later call overwrites it. Every error goes through reportError,
 * which puts the position at the end so that later calls find nothing more.
 */
#include "core/tokenizer.h"

#include <cstring>

#include "core/stream.h"
#include "core/unicode.h"
#include "platform/platformMemory.h"
#include "platform/platformString.h"

Tokenizer::Tokenizer() {
    std::memset(mFileName, 0, sizeof(mFileName));
    std::memset(mCurrTokenBuffer, 0, sizeof(mCurrTokenBuffer));
}

Tokenizer::~Tokenizer() {
    dFree(mpBuffer);
}

void Tokenizer::setName(const char* name) {
    // A null name becomes an empty one, and a long name is cut between whole UTF-8 characters.
    utf8CopyCut(mFileName, sizeof(mFileName), name ? name : "");
}

bool Tokenizer::openFile(Stream* stream) {
    // The old text goes first, so each failure below leaves an empty tokenizer.
    dFree(mpBuffer);
    mpBuffer = nullptr;
    mBufferSize = 0;
    reset();
    if (!stream || !stream->setPosition(0))
        return false;
    const U32 size = stream->getStreamSize();
    // The text's size comes from the file: a text that does not fit is refused, not a halt.
    char* buffer = static_cast<char*>(dTryMalloc(size ? size : 1));
    if (!buffer) {
        char message[1200];
        dSprintf(message, sizeof message, "%s: not enough memory for its %u bytes", mFileName, size);
        reportError(message);
        return false;
    }
    if (size && !stream->read(size, buffer)) {
        dFree(buffer);
        return false;
    }
    // Stored only after a full read; a failed read has already freed the buffer.
    mpBuffer = buffer;
    mBufferSize = size;
    return true;
}

// Starts the same text again from its first byte; the buffer is kept.
bool Tokenizer::reset() {
    mCurrPos = 0;
    mCurrLine = 0;
    mPrevPos = 0;
    mStartPos = 0;
    mCurrTokenBuffer[0] = 0;
    mError = false;
    return true;
}

void Tokenizer::reportError(const char* message) {
    mError = true;
    PlatformAssert::processAssert(PlatformAssert::Warning, __FILE__, __LINE__, message);
    // Nothing sensible follows a broken text.
    mCurrPos = mBufferSize;
}

bool Tokenizer::advanceToken(bool crossLine, bool assertAvailable) {
    U32 len = 0;
    // Whether the token has characters (also when it was cut).
    bool any = false;
    auto append = [&](char c) {
        any = true;
        if (len < MaxTokenLength)
            mCurrTokenBuffer[len++] = c;
    };

    // Both starts are kept for regressToken: mStartPos is where this call began, mPrevPos where
    // the one before it did.
    mPrevPos = mStartPos;
    mStartPos = mCurrPos;
    mCurrTokenBuffer[0] = 0;

    bool done = false;
    while (!done && mCurrPos < mBufferSize) {
        const char c = mpBuffer[mCurrPos];
        switch (c) {
        case ' ':
        case '\t':
            ++mCurrPos;
            if (any)
                done = true;
            break;
        case '\r':
        case '\n':
            // A break is skipped only before the token starts. Otherwise it stays unread, so
            // repeated calls without crossLine stop at the same place.
            if (crossLine && !any) {
                while (mCurrPos < mBufferSize && (mpBuffer[mCurrPos] == '\r' || mpBuffer[mCurrPos] == '\n'))
                    ++mCurrPos;
                ++mCurrLine;
            } else {
                done = true;
            }
            break;
        case '"': {
            const U32 startLine = mCurrLine;
            ++mCurrPos;
            for (;;) {
                if (mCurrPos >= mBufferSize) {
                    mCurrTokenBuffer[len] = 0;
                    reportError(
                        avar("End of file before quote closed.  Quote started: (%s: %u)", mFileName, startLine));
                    return false;
                }
                const char q = mpBuffer[mCurrPos];
                if (q == '\r' || q == '\n') {
                    mCurrTokenBuffer[len] = 0;
                    reportError(avar("End of line reached before end of quote.  Quote started: (%s: %u)", mFileName,
                                     startLine));
                    return false;
                }
                ++mCurrPos;
                if (q == '"')
                    break;
                // Blanks and slashes inside quotes are plain characters here, so "a //b" in quotes
                // is one token.
                append(q);
            }
            done = true;
            break;
        }
        case '/':
            // A comment also ends a token it touches: a//b gives a. A single slash is an ordinary
            // character.
            if (mCurrPos + 1 < mBufferSize && mpBuffer[mCurrPos + 1] == '/') {
                while (mCurrPos < mBufferSize && mpBuffer[mCurrPos] != '\r' && mpBuffer[mCurrPos] != '\n')
                    ++mCurrPos;
                if (any)
                    done = true;
                break;
            }
            append(c);
            ++mCurrPos;
            break;
        default:
            append(c);
            ++mCurrPos;
            break;
        }
    }
    mCurrTokenBuffer[len] = 0;

    if (assertAvailable && !any) {
        reportError(avar("Error parsing: %s at or around line: %u", mFileName, mCurrLine));
        return false;
    }
    // For "a b" the call that reads b already returns false; with a line break after b it returns
    // true and the next call returns false.
    if (mCurrPos == mBufferSize)
        return false;
    return any;
}

bool Tokenizer::regressToken(bool) {
    // After reading a and b of "a b c", mPrevPos is the start of a, so a is read again and the
    // next advance gives b. Line breaks are always crossed, since the saved start may lie before
    // one.
    mCurrPos = mPrevPos;
    return advanceToken(true, false);
}

bool Tokenizer::tokenICmp(const char* s) const {
    return dStricmp(mCurrTokenBuffer, s) == 0;
}
