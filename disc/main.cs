// Entry script of the sample disc.
