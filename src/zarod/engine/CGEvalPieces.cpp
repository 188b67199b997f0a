#include "zarod/engine/CGEval.h"

// Piece placement, development and king safety. Until those terms exist they are neutral.
long CGEval::getKnightScore() {
    return 0;
}
long CGEval::getBishopScore() {
    return 0;
}
long CGEval::getRookScore() {
    return 0;
}
long CGEval::getQueenScore() {
    return 0;
}
long CGEval::getDevelopmentScore() {
    return 0;
}
long CGEval::getKingsafetyScore() {
    return 0;
}
long CGEval::getKingsafetyScoreEndgame() {
    return 0;
}
