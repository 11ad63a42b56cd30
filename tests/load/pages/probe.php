<?php
// A look inside every php-fpm worker at once: each request waits in the fresh folder ?dir=
// until ?n= requests are waiting there, so that with n workers each takes one (a worker serves
// one request at a time) and every request it took before has ended. Answers with the worker's
// pid, resident memory and open descriptors as JSON.
declare(strict_types=1);

$dir = $_GET['dir'];
touch("$dir/" . getmypid());
while (count(glob("$dir/*")) < (int) $_GET['n']) {
    usleep(5000);
}
$descriptors = [];
foreach (scandir('/proc/self/fd') as $fd) {
    // The listing's own descriptor is closed by now and reads as false.
    $target = preg_match('/^\d+$/', $fd) ? @readlink("/proc/self/fd/$fd") : false;
    if ($target !== false) {
        $descriptors[$fd] = $target;
    }
}
preg_match('/^VmRSS:\s+(\d+) kB/m', (string) file_get_contents('/proc/self/status'), $rss);
header('Content-Type: application/json');
echo json_encode(['pid' => getmypid(), 'rss_kb' => (int) ($rss[1] ?? -1),
                  'fds' => (object) $descriptors]);
