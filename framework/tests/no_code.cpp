// A test library with no code of its own: what it has comes from the
// libraries it links to.
