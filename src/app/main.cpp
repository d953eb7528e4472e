#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ranvelo"));
    // The wizard window arrives with the front-end pages; until then the entry starts and ends.
    std::puts("Ranvelo");
    return 0;
}
