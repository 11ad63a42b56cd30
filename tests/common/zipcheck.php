<?php
// Reads an archive with PHP's ZipArchive (libzip) and prints one line per entry, as
// zipcheck.py does: name, size and CRC-32 of the bytes read, the last two checked against the
// central directory. Exit status 1, with the reason on stderr, when anything fails.
$zip = new ZipArchive();
$opened = $zip->open($argv[1], ZipArchive::CHECKCONS | ZipArchive::RDONLY);
if ($opened !== true) {
    fwrite(STDERR, "ZipArchive::open: error $opened\n");
    exit(1);
}
for ($i = 0; $i < $zip->numFiles; $i++) {
    $stat = $zip->statIndex($i);
    $stream = $zip->getStreamIndex($i);
    if ($stream === false) {
        fwrite(STDERR, "entry $i cannot be opened\n");
        exit(1);
    }
    $hash = hash_init('crc32b');
    $size = 0;
    while (!feof($stream)) {
        $data = fread($stream, 1 << 20);
        if ($data === false) {
            fwrite(STDERR, "entry $i cannot be read\n");
            exit(1);
        }
        hash_update($hash, $data);
        $size += strlen($data);
    }
    fclose($stream);
    $crc = hash_final($hash);
    if ($size !== $stat['size'] || $crc !== sprintf('%08x', $stat['crc'])) {
        fwrite(STDERR, "entry $i: $size bytes with CRC $crc read, the directory says otherwise\n");
        exit(1);
    }
    echo $stat['name'], "\t", $size, "\t", $crc, "\n";
}
