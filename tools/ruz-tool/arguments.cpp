/*
 * Splits a command's words into known flags, valued options and positional words, throwing
 * UsageError on anything else, and prints lines to standard output or error in the local encoding.
 */
#include "commands.h"

#include <cstdio>

namespace ruz::tool {

namespace {

// Turns the Latin-1 option names into strings, so contains() can match them against the arguments.
QStringList words(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* word : list)
        result.append(QString::fromLatin1(word));
    return result;
}

} // namespace

Arguments parseArguments(const QStringList& args, std::initializer_list<const char*> flagList,
                         std::initializer_list<const char*> valuedList) {
    const QStringList flags = words(flagList);
    const QStringList valued = words(valuedList);
    Arguments parsed;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        if (flags.contains(word)) {
            parsed.flags.insert(word);
        } else if (valued.contains(word)) {
            // The value is the next word; a missing, empty or dash-led one, as in "-o -x", is a
            // usage error.
            if (++i == args.size() || args[i].isEmpty() || args[i].startsWith(u'-'))
                throw UsageError();
            parsed.values.insert(word, args[i]);
        } else if (word.startsWith(u'-') || word.isEmpty()) {
            throw UsageError();
        } else {
            parsed.positional.append(word);
        }
    }
    return parsed;
}

void printLine(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
}

void printErrorLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

} // namespace ruz::tool
