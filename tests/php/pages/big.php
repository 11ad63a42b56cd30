<?php
// Streams an archive of ?file= (a large file), or with ?member=StreamFile the file itself, and
// logs how the request ended; ?ignore=1 keeps the script running after the client hangs up,
// ?temp= builds the archive on disk through that TempFileName.
ignore_user_abort(($_GET['ignore'] ?? '0') === '1');
register_shutdown_function(static function (): void {
    error_log('shutdown: connection_status=' . connection_status());
});
$zip = Vorlanth\CreateObject('Vorlanth.MakeZip');
$zip->ZipAdd($_GET['file']);
if (isset($_GET['temp'])) {
    $zip->TempFileName = $_GET['temp'];
}
try {
    if (($_GET['member'] ?? '') === 'StreamFile') {
        $zip->StreamFile($_GET['file']);
    } else {
        $zip->StreamZip('big.zip');
    }
    error_log('stream: finished');
} catch (Vorlanth\AutomationException $e) {
    error_log('stream: ' . $e->getCode() . ' ' . $e->getMessage());
}
