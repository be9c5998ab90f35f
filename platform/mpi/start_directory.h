#pragma once
// The start directory on each rank. Every rank opens it by the path rank 0
// settled, so that the subtrees rank 0's thieves send are found below it.

// Rank 0: whether the start directory opens here at all. Only then do the other
// ranks try it; otherwise the report says why, as dirstat's does.
bool start_directory_opens(const char *start_path);

// Another rank: opens the start directory for the walks to come, so that
// every later search below it follows no link at any depth. False, after one
// line on standard error naming the rank and its host, when it cannot.
bool open_start_directory_for_walks(const char *start_path, int rank);
