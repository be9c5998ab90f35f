#pragma once
// Rows in the report's order while walkers finish subtrees out of order.
//
// Every walker writes its rows into the segment of the subtree it walks. The
// segment that is "at the head" (all rows before it are out) writes straight
// to standard output; any other keeps its rows in chunks until its turn comes.
// The owner of a stolen subdirectory, reaching it, asks for it (await) and
// splices it into its own segment once finished. Chunks held by all segments
// not at the head stay within SEGMENT_BUDGET: a walker that would pass it
// waits until the head has taken in enough, or until its own segment reaches
// the head.
//
// One lock guards every segment's rows, at_head, awaited and the budget: the
// output lock, taken for each row and never together with the walkers' lock.

#include <cstddef>

struct Segment;
struct RowChunk;

// Chunk bytes that segments not at the head may hold together (a test build
// links a smaller budget).
extern const std::size_t SEGMENT_BUDGET;
// Some six rows: a stolen subtree of one or two directories holds little more than it needs.
inline constexpr std::size_t ROW_CHUNK_SIZE = 512;

// The segment of the start directory's walk: always at the head.
Segment *head_segment();

// A new segment for a stolen subtree, not at the head; nullptr when no memory is left.
Segment *new_segment();

// Appends text to segment's rows, or writes it out when the segment is at the head.
void write_rows(Segment *segment, const char *text, std::size_t length);

// The walker of into has reached the stolen subtree whose rows go to awaited:
// from now on awaited is at the head whenever into is.
void await_segment(Segment *into, Segment *awaited);

// Puts the rows of finished (whose walk has ended) in place in into, behind
// into's own, and frees finished.
void splice_segment(Segment *into, Segment *finished);

// Chunk bytes held by segments not at the head, read without the output lock: a hint.
std::size_t segment_bytes_waiting();

// Chunk bytes held now by segments not at the head, and the most held at once since the program began.
std::size_t segment_bytes_held();
std::size_t segment_bytes_peak();
