/*
 * Checks that loadEmbeddedLibrary refuses byte images that are not loadable libraries. Each
 * refusal must be an ruz::Error whose message names the library passed in.
 */
#include "platform/embedded_library.h"
#include "platform/error.h"

#include <gtest/gtest.h>

// Bytes that are no library are refused with a message that names the library.
TEST(EmbeddedLibrary, RefusesBytesThatAreNoLibrary) {
    // The three images are empty bytes, plain text, and the four-byte ELF signature followed by
    // 4096 zero bytes, which starts like a library but holds nothing valid after it.
    const QByteArray cases[] = {QByteArray(), QByteArray("not a library"),
                                QByteArray("\x7f"
                                           "ELF",
                                           4) +
                                    QByteArray(4096, '\0')};
    for (const QByteArray& image : cases) {
        try {
            ruz::platform::loadEmbeddedLibrary(image, "ruz-test-image", "entry");
            ADD_FAILURE() << "loaded " << image.size() << " bytes";
        } catch (const ruz::Error& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("ruz-test-image"))) << e.what();
        }
    }
}
