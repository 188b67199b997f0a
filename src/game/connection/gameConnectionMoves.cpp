// The move stream: the client collects one move per tick, applies it at once to its own copy of
// the control object and sends it until the server acknowledges it; the server queues what it
// receives and feeds it to the control object within its move credit.
#include "core/bitStream.h"
#include "game/connection/gameConnection.h"
#include "game/shapes/shapeBase.h"

#include <algorithm>

bool GameConnection::getNextMove(Move& move) {
    if (mMoveList.size() > MaxMoveQueueSize)
        return false;
    MoveManager::buildMove(&move);
    return true;
}

void GameConnection::collectMove(U32) {
    if (isPlayingBack())
        return;
    Move move;
    if (!getNextMove(move))
        return;
    pushMove(move);
    recordNewestMove();
}

void GameConnection::pushMove(const Move& move) {
    mMoveList.push_back(move);
    Move& queued = mMoveList.back();
    queued.moveIndex = mFirstMoveIndex + U32(mMoveList.size()) - 1;
    queued.timesSent = 0;
}

void GameConnection::recordNewestMove() {
    if (!isRecording())
        return;
    U8 record[Move::RecordSize];
    mMoveList.back().writeRecord(record);
    recordBlock(BlockTypeMove, Move::RecordSize, record);
}

void GameConnection::getMoveList(Move** moves, U32* count) {
    if (isConnectionToServer()) {
        const U32 applied = mNextLocalMove - mFirstMoveIndex;
        if (applied >= mMoveList.size()) {
            *moves = nullptr;
            *count = 0;
            return;
        }
        *moves = mMoveList.data() + applied;
        *count = U32(mMoveList.size()) - applied;
        return;
    }
    // Moves beyond the credit are dropped: the client outran the server's clock.
    if (mMoveList.size() > mMoveCredit)
        mMoveList.resize(mMoveCredit);
    *count = U32(mMoveList.size());
    *moves = *count ? mMoveList.data() : nullptr;
    mMoveCredit -= *count;
}

void GameConnection::clearMoves(U32 count) {
    if (isConnectionToServer()) {
        mNextLocalMove += count;
        return;
    }
    count = std::min(count, U32(mMoveList.size()));
    mMoveList.erase(mMoveList.begin(), mMoveList.begin() + count);
}

bool GameConnection::areMovesPending() {
    if (isConnectionToServer())
        return mNextLocalMove - mFirstMoveIndex < mMoveList.size();
    return !mMoveList.empty();
}

bool GameConnection::isBacklogged() {
    // A demo sets its own pace: the recording already skipped the moves a backlog held back,
    // and the acknowledgements that end one are among the blocks still to be played.
    if (!isConnectionToServer() || isPlayingBack())
        return false;
    return mNextLocalMove - mFirstMoveIndex == mMoveList.size() && mMoveList.size() >= MaxMoveCount;
}

void GameConnection::incMoveCredit(U32 ticks) {
    mMoveCredit = std::min(mMoveCredit + std::min(ticks, MaxMoveCount), MaxMoveCount);
    if (!mControlObject)
        mMoveList.clear();
}

void GameConnection::moveWritePacket(BitStream* stream) {
    U32 skip = 0;
    while (skip < mMoveList.size() && mMoveList[skip].timesSent >= MaxMoveSends)
        skip++;
    // The newest move goes out until it is acknowledged.
    if (skip == mMoveList.size() && skip != 0)
        skip--;
    const U32 first = mLastMoveAck + skip;
    const U32 count = std::min(U32(mMoveList.size()) - skip, MaxMoveCount);
    stream->writeInt(S32(first), 32);
    stream->writeInt(S32(count), MoveCountBits);
    for (U32 i = 0; i < count; i++) {
        Move& move = mMoveList[skip + i];
        move.timesSent++;
        move.pack(stream);
    }
}

void GameConnection::moveReadPacket(BitStream* stream) {
    const U32 first = U32(stream->readInt(32));
    const U32 count = U32(stream->readInt(MoveCountBits));
    U32 skip = 0;
    if (first > mLastMoveAck)
        mLastMoveAck = first;
    else
        skip = std::min(mLastMoveAck - first, count);
    Move move;
    for (U32 i = 0; i < skip; i++)
        move.unpack(stream);
    U32 index = first + skip;
    for (U32 i = skip; i < count; i++) {
        move.unpack(stream);
        move.moveIndex = index++;
        move.timesSent = 0;
        mMoveList.push_back(move);
    }
    mLastMoveAck += count - skip;
}
