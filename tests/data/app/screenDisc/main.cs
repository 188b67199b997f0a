// An empty game: the system screens are shown by the platform, not by scripts.
