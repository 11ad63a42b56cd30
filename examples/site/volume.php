<?php
// One volume of the chosen files' volume set, streamed as samplesNNN.zip.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

downloadOrError('Download a volume', function (): void {
    $zip = archiveOf((array) ($_GET['files'] ?? []));
    $zip->SpanDisk = true;
    $zip->DiskSize = max(100, (int) ($_GET['size'] ?? 100));
    $zip->StreamZipDisk('samples.zip', (int) ($_GET['disk'] ?? 1));
});
