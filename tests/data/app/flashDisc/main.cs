// The save store's start-up as a disc asks for it; a wrong object is refused, not obeyed.
new CBrask(B);
new ScriptObject(NotBrask);
NotBrask.KioFlashInit();
B.KioFlashInit();
