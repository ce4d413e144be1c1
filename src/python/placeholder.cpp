// Keeps the library non-empty while the syntax layer is written; delete once another source exists here.
