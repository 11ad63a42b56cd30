<?php
// Streams an archive of the files in the folder ?dir= as ?name=. ?temp=FOLDER compresses
// through a scratch file of its own in FOLDER. ?log=FILE gets one line when the request ends:
// ?id=, connection_status() and whether the stream ran to its end.
declare(strict_types=1);

$finished = false;
$zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
if (isset($_GET['log'])) {
    register_shutdown_function(static function () use (&$finished): void {
        file_put_contents($_GET['log'], sprintf("%s %d %d\n", $_GET['id'] ?? '-',
                                                connection_status(), (int) $finished),
                          FILE_APPEND | LOCK_EX);
    });
}
if (isset($_GET['temp'])) {
    $zip->TempFileName = $_GET['temp'] . '/' . bin2hex(random_bytes(8)) . '.tmp';
}
$zip->ZipAddDirectory($_GET['dir']);
$zip->StreamZip($_GET['name']);
$finished = true;
