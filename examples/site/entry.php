<?php
// One entry of an uploaded archive, taken out as bytes and sent as a download.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

downloadOrError('Download an entry', function (): void {
    $id = uploadId($_GET['id'] ?? null);
    if ($id === null) {
        throw new InvalidArgumentException('No such archive.');
    }
    $reader = Vorlanth\CreateObject('Vorlanth.OpenZip');
    $reader->ReadZipFromFile(dataDir('uploads') . "/$id.zip");
    $index = (int) ($_GET['index'] ?? -1);
    $name = $reader->FileName($index);
    $bytes = $reader->ExtractFileAsVariant($index);
    $file = basename(str_replace('\\', '/', $name));
    header('Content-Type: application/octet-stream');
    header('Content-Disposition: attachment; filename="' . addcslashes($file, '"\\') . '"');
    header('Content-Length: ' . strlen($bytes));
    echo $bytes;
});
