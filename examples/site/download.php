<?php
// The chosen sample files as one archive, streamed to the browser as an attachment.
declare(strict_types=1);

require __DIR__ . '/inc/demo.php';

downloadOrError('Download as ZIP', function (): void {
    $zip = archiveOf((array) ($_POST['files'] ?? $_GET['files'] ?? []));
    $zip->StreamZip('samples.zip');
});
