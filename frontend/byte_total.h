#pragma once
// Bytes of a directory and everything below it. 128 bits, so that no tree a file
// system can hold wraps the sum (three files of 2^63 - 1 bytes already pass 2^64).

__extension__ typedef unsigned __int128 ByteTotal;
