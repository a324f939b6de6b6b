// A bare Qt window of the given size (not a test): the anchor that the launcher's start to its
// first frame is measured against.
//
//   bare_window WIDTH HEIGHT
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    QWidget window;
    window.setFixedSize(atoi(argv[1]), atoi(argv[2]));
    window.show();
    return QApplication::exec();
}
