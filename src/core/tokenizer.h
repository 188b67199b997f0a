// Tokenizer: splits a whole text, loaded from a stream, into whitespace-separated tokens.
// Double quotes group a token (the quotes are dropped); "//" starts a comment to the end of
// the line; line breaks end a token and are crossed only when asked.
//
// Malformed text (an unclosed quote, a missing token that was required) is reported as an
// assertion warning with the position and ends the scan; it never stops the program. Tokens
// longer than MaxTokenLength characters are cut to that length.
#pragma once

#include "platform/types.h"

class Stream;

class Tokenizer {
public:
    static constexpr U32 MaxTokenLength = 1023;

    Tokenizer();
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    // Name shown in the error reports (a file name, usually).
    void setName(const char* name);
    const char* getName() const { return mFileName; }

    // Reads the whole stream from its start, replacing any earlier text. False when the
    // stream cannot be read; the tokenizer is then empty.
    bool openFile(Stream* stream);
    bool reset();

    // Reads the next token. The result is false at the end of the text, even when a last
    // token was read (getToken has it), and false when no token was found.
    bool advanceToken(bool crossLine, bool assertAvailable = false);
    // Reads the previous token again; one step back only.
    bool regressToken(bool crossLine);

    const char* getToken() const { return mCurrTokenBuffer; }
    bool tokenICmp(const char* s) const;
    bool endOfFile() const { return mCurrPos >= mBufferSize; }
    U32 getCurrentLine() const { return mCurrLine; }
    // Set when an error has been reported since the last openFile or reset.
    bool hasError() const { return mError; }

private:
    void reportError(const char* message);

    char mFileName[1024];
    char* mpBuffer = nullptr;
    U32 mBufferSize = 0;
    U32 mCurrPos = 0;
    U32 mCurrLine = 0;
    U32 mPrevPos = 0;
    U32 mStartPos = 0;
    char mCurrTokenBuffer[MaxTokenLength + 1];
    bool mError = false;
};
