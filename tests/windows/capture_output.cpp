/*
 * Collects what a callback writes to the Windows standard output handle, by pointing that handle
 * at a temporary file, restoring it and reading the file back. The handle belongs to the whole
 * process, so other threads' output lands there too.
 */
#include "tests/windows/capture_output.h"

#include <windows.h>

std::string captured_output(const std::function<void()> &write)
{
    wchar_t directory[MAX_PATH];
    wchar_t name[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    GetTempFileNameW(directory, L"dst", 0, name);
    // GetTempFileNameW has already created the file, hence CREATE_ALWAYS. Closing the handle
    // deletes it, so it is read back through the same handle first.
    const HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    write();
    SetStdHandle(STD_OUTPUT_HANDLE, saved);

    std::string bytes;
    // Writing left the file position at the end, where reading would give nothing.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char chunk[4096];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0)
        bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}
