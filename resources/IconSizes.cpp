// Writes the application icon at each size a desktop's icon theme looks for:
//   icon-sizes <source.png> <output folder> <size>...
// Each goes to <output folder>/<size>x<size>/apps/example.zorvelidane.notes.png.
#include <QCoreApplication>
#include <QDir>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    const QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The program name, source, folder and at least one size are needed; fewer arguments exit with
    // 2.
    if (arguments.size() < 4) {
        std::fputs("usage: icon-sizes <source.png> <output folder> <size>...\n", stderr);
        return 2;
    }
    const QImage source(arguments.at(1));
    if (source.isNull()) {
        std::fprintf(stderr, "icon-sizes: cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    for (const QString& sizeText : arguments.mid(3)) {
        // Text that is not a number gives 0, which the size check below turns into a failure.
        const int size = sizeText.toInt();
        // Both %2 take the same size: folder "out" and size 48 give "out/48x48/apps".
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(arguments.at(2)).arg(size);
        // A non-square source keeps its proportions, so only its longer side equals the size.
        const QImage scaled = source.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The first failing size ends the run with 1, and icons already written stay.
        if (size <= 0 || !QDir().mkpath(folder)
            || !scaled.save(folder + QStringLiteral("/example.zorvelidane.notes.png"))) {
            std::fprintf(stderr, "icon-sizes: cannot write the %s pixel icon\n", qPrintable(sizeText));
            return 1;
        }
    }
    return 0;
}
