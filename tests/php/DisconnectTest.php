<?php
// A client that hangs up in the middle of a download, an archive's or a file's: the stream
// ends, every object is freed, whatever ignore_user_abort says.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;

final class DisconnectTest extends TestCase
{
    private static string $file;

    public static function setUpBeforeClass(): void
    {
        // Far more than the sockets between client and server hold, so the server notices.
        self::$file = Env::scratchDir() . '/random.bin';
        file_put_contents(self::$file, random_bytes(48 * 1024 * 1024));
    }

    // Reads part of a download, hangs up, and waits for the server to finish the request.
    private static function hangUpAfter(BuiltInServer $server, string $query, int $bytes): string
    {
        $socket = stream_socket_client("tcp://127.0.0.1:{$server->port}");
        fwrite($socket, "GET /big.php?$query HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        $read = 0;
        while ($read < $bytes && !feof($socket)) {
            $read += strlen(fread($socket, 65536));
        }
        fclose($socket);
        while (!str_contains($server->logText(), 'shutdown:')) {
            usleep(20000);
        }
        return $server->logText();
    }

    public static function cases(): array
    {
        $cases = [];
        foreach (['StreamZip', 'StreamZip on disk', 'StreamFile'] as $member) {
            $cases["$member, PHP ends the script"] = [$member, '0', 'stream: '];
            $cases["$member, the script goes on"] =
                [$member, '1', 'stream: -2147024832 The client disconnected'];
        }
        return $cases;
    }

    /** @dataProvider cases */
    public function testTheStreamEndsAndNothingLeaks(string $member, string $ignore,
                                                     string $streamLine): void
    {
        $server = BuiltInServer::folder(__DIR__ . '/pages', ['output_buffering' => '4096']);
        $query = ['file' => self::$file, 'member' => $member, 'ignore' => $ignore];
        // "on disk": the archive is built through TempFileName in a folder of its own.
        $scratch = Env::scratchDir();
        if ($member === 'StreamZip on disk') {
            $query = ['member' => 'StreamZip', 'temp' => "$scratch/work.tmp"] + $query;
        }

        $log = self::hangUpAfter($server, http_build_query($query), 300000);
        // Neither the entries' scratch file nor the archive built on disk stays.
        $this->assertSame(['.', '..'], scandir($scratch));

        $this->assertStringContainsString('shutdown: connection_status=1', $log);
        $this->assertStringNotContainsString('stream: finished', $log);
        if ($ignore === '1') {
            $this->assertStringContainsString($streamLine, $log);
        } else {
            $this->assertStringNotContainsString($streamLine, $log);
        }
        $this->assertStringNotContainsString('outlived the request', $log);

        // The same process serves a whole download afterwards: nothing was left behind.
        $small = Env::scratchDir() . '/small.txt';
        file_put_contents($small, 'small');
        $response = fetch($server->url('big.php?' . http_build_query(['file' => $small])));
        $this->assertSame(['small.txt'], archiveNames($response->body));
        $this->assertStringNotContainsString('outlived the request', $server->logText());
    }
}
