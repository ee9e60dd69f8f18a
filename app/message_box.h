// The message box that repeats on Windows what the viewer has just said on stderr, where no one
// would read it there (message_box_windows.cpp); elsewhere stderr is read as it is.
#pragma once

#include <string>

enum class MessageKind { error, warning };

// Repeats what the viewer has just said on stderr in a message box titled "Quellmoor 9", with an
// error or a warning icon, and returns once the user has closed it. Only on Windows, and only where
// that stderr is a console the viewer's process has to itself; elsewhere it does nothing.
#ifdef _WIN32
void repeatInMessageBox(MessageKind kind, const std::string& text);
#else
inline void repeatInMessageBox(MessageKind /*kind*/, const std::string& /*text*/) {}
#endif
