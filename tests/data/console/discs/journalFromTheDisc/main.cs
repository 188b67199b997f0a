// A script plays a journal from the disc, as it reads every other file: not from the folder the
// program was started in, and never from a host path.
echo("BEGIN");
playJournal("journals/foreign.jnl");
playJournal("/dev/zero");
playJournal("../journalFromTheDisc/journals/session.jnl");
playJournal("journals/absent.jnl");
playJournal("journals/session.jnl");
echo("END");
