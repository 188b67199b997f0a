// Writes mating-material.txt: positions with little material, and for each side whether it has
// enough to mate by some series of legal moves, as an independent library answers it (the npm
// package chessops 0.15.1, Position.hasInsufficientMaterial). Each line: WHITE BLACK FEN, where
// WHITE and BLACK are 1 when that side can mate, 0 when it cannot. The positions are drawn with a
// fixed seed: kings, then up to four more men, minor pieces and queens most often; only positions
// the library takes as legal are kept.
//
// Run from this folder, naming the installed package's folder:
//   npm install --prefix /tmp/chessref chessops@0.15.1
//   node make-mating-material.mjs /tmp/chessref/node_modules/chessops > mating-material.txt
import { pathToFileURL } from 'node:url';
import { resolve } from 'node:path';

const library = pathToFileURL(resolve(process.argv[2] ?? 'node_modules/chessops')).href;
const { Chess } = await import(library + '/dist/esm/chess.js');
const { parseFen, makeFen } = await import(library + '/dist/esm/fen.js');

let seed = 20240531;
function random(n) {
    // A 32-bit xorshift: the same positions on every machine.
    seed ^= seed << 13;
    seed >>>= 0;
    seed ^= seed >>> 17;
    seed ^= seed << 5;
    seed >>>= 0;
    return seed % n;
}

const kinds = 'nnnbbbbqqrp';
const wanted = 4000;
const seen = new Set();
const lines = [];
while (lines.length < wanted) {
    const board = new Array(64).fill('');
    const place = (letter) => {
        for (;;) {
            const sq = random(64);
            const rank = sq >> 3;
            if (board[sq] || ((letter === 'p' || letter === 'P') && (rank === 0 || rank === 7)))
                continue;
            board[sq] = letter;
            return;
        }
    };
    place('K');
    place('k');
    const extra = random(5);
    for (let i = 0; i < extra; i++) {
        const kind = kinds[random(kinds.length)];
        place(random(2) ? kind.toUpperCase() : kind);
    }
    let placement = '';
    for (let rank = 7; rank >= 0; rank--) {
        let empty = 0;
        for (let file = 0; file < 8; file++) {
            const p = board[rank * 8 + file];
            if (!p) {
                empty++;
                continue;
            }
            if (empty)
                placement += empty;
            empty = 0;
            placement += p;
        }
        if (empty)
            placement += empty;
        if (rank)
            placement += '/';
    }
    const text = placement + (random(2) ? ' w' : ' b') + ' - - 0 1';
    const setup = parseFen(text);
    if (setup.isErr)
        continue;
    const pos = Chess.fromSetup(setup.value);
    if (pos.isErr)
        continue;
    const fen = makeFen(pos.value.toSetup());
    if (seen.has(fen))
        continue;
    seen.add(fen);
    const white = pos.value.hasInsufficientMaterial('white') ? 0 : 1;
    const black = pos.value.hasInsufficientMaterial('black') ? 0 : 1;
    lines.push(`${white} ${black} ${fen}`);
}
process.stdout.write(lines.join('\n') + '\n');
