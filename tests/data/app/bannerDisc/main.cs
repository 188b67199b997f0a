// The save banner as a disc meets it: the store's start-up writes banner.bin from NandIcon/.
new CBrask(B);
B.KioFlashInit();
