<?php
// Extracts an uploaded archive into its own folder on the server, after checking that its
// entries' total size stays within what the demo allows.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

const MAX_TOTAL_BYTES = 50 * 1024 * 1024;
const MAX_ENTRIES = 2000;

pageStart('Extract on the server', 'open.php');
try {
    $id = uploadId($_POST['id'] ?? $_GET['id'] ?? null);
    if ($id === null) {
        throw new InvalidArgumentException('No such archive.');
    }
    $reader = Vorlanth\CreateObject('Vorlanth.OpenZip');
    $reader->ReadZipFromFile(dataDir('uploads') . "/$id.zip");
    $total = 0;
    for ($i = 0; $i < $reader->Count; ++$i) {
        $size = $reader->UncompressedSize($i);
        $total += $size < 0 ? $size + 2 ** 32 : $size;
    }
    if ($reader->Count > MAX_ENTRIES || $total > MAX_TOTAL_BYTES) {
        throw new InvalidArgumentException(sprintf(
            'The archive holds %d entries, %s in all; this demo extracts at most %d entries and %s.',
            $reader->Count, size($total), MAX_ENTRIES, size(MAX_TOTAL_BYTES)));
    }
    $target = dataDir("extracted/$id");
    $reader->PathRoot = $target;
    $reader->ExtractAllToDisk();

    printf("<p>%d entr%s, %s, extracted into <code>%s</code>:</p>\n<ul class=\"extracted\">\n",
           $reader->Count, $reader->Count === 1 ? 'y' : 'ies', e(size($total)), e($target));
    $files = new RecursiveIteratorIterator(new RecursiveDirectoryIterator(
        $target, FilesystemIterator::SKIP_DOTS));
    $names = [];
    foreach ($files as $file) {
        $names[substr($file->getPathname(), strlen($target) + 1)] = $file->getSize();
    }
    ksort($names);
    foreach ($names as $name => $bytes) {
        echo '<li>', e($name), ' <small>', e(size($bytes)), "</small></li>\n";
    }
    echo "</ul>\n";
} catch (Throwable $error) {
    errorBox($error);
}
echo '<p><a href="open.php', isset($id) ? '?id=' . e((string) $id) : '', '">Back to the archive</a></p>';
pageEnd();
